// The automation variant: storage, arrays with copy on write, and the
// conversions of ChangeType.
//
// What value_ holds for each type code (kept by every constructor and
// conversion; operator== relies on it):
//   empty, null                              std::monostate
//   2, 3, 16..20, error, boolean (0 or 1)    int64_t
//   currency                                 int64_t ten-thousandths
//   decimal                                  Decimal
//   UInt64                                   uint64_t
//   single (a float's value), double, date   double
//   strings (8, 72, 256)                     std::string, UTF-8
//   dispatch, unknown                        ComPtr<IUnknown> (a dispatch pointer upcast)
//   arrays                                   shared_ptr<VarArrayData>, copied before a change while shared
//   variant by reference                     Variant*, not owned
#include "platform/Variant.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <limits>
#include <tuple>

#include "platform/CodePages.h"
#include "platform/DateTime.h"
#include "platform/DecimalDigits.h"
#include "platform/Exceptions.h"
#include "platform/SysUtils.h"

namespace korvo {

// The elements of an array in storage order (the first index varies fastest).
// Byte arrays keep plain bytes; any other element type keeps one Variant per
// element, always of exactly the element type (empty or any value for varVariant).
class VarArrayData {
public:
    // Selects the store in use: varByte fills Bytes and leaves Items empty, and other types do the
    // reverse.
    TVarType ElementType = varEmpty;
    // One entry per dimension, with Low and High both inside the range; High = Low - 1 describes
    // an empty dimension.
    std::vector<VarArrayBound> Bounds;
    std::vector<uint8_t> Bytes;
    std::vector<Variant> Items;

    bool IsBytes() const noexcept { return ElementType == varByte; }
    int64_t Count() const noexcept { return static_cast<int64_t>(IsBytes() ? Bytes.size() : Items.size()); }
    int64_t FlatIndex(std::span<const int32_t> indexes) const;
    void CheckFlatIndex(int64_t flat) const;
    Variant Get(int64_t flat) const;
    // value must already be of the element type.
    void Set(int64_t flat, Variant value);
};

// Raw access to the storage for the conversion helpers below.
struct VariantAccess {
    using Storage = Variant::Storage;
    static const Storage& Value(const Variant& v) noexcept { return v.value_; }
    // A number held in both variants alike is stored over, with no copy of
    // the variant; false otherwise.
    static bool AssignNumber(Variant& to, const Variant& from) noexcept {
        // One storage alternative serves several type codes, so two variants of different types
        // can still take this path, for example an integer overwritten by a currency.
        if (auto* number = std::get_if<int64_t>(&to.value_)) {
            const auto* source = std::get_if<int64_t>(&from.value_);
            if (!source) return false;
            *number = *source;
        } else if (auto* real = std::get_if<double>(&to.value_)) {
            const auto* source = std::get_if<double>(&from.value_);
            if (!source) return false;
            *real = *source;
        } else {
            return false;
        }
        // The type must travel with the number: a stored 15000 is fifteen thousand under
        // varInteger but 1.5 under varCurrency.
        to.type_ = from.type_;
        return true;
    }
    // Nothing checks that type and value agree, so the caller must pass the alternative that the
    // table at the top of the file gives for the type.
    static Variant Make(TVarType type, Storage value) {
        Variant result;
        result.type_ = type;
        result.value_ = std::move(value);
        return result;
    }
};

namespace {

constexpr size_t MaxDimCount = 64;
// The limit keeps size - 1 within the int32_t High of the arrays made from a byte or variant span.
constexpr int64_t MaxElementCount = std::numeric_limits<int32_t>::max();

// For a type or text that has no conversion at all; OverflowError is for a value that could be
// read but lies outside the target's range.
[[noreturn]] void CastError(TVarType from, TVarType to) {
    throw EVariantTypeCastError("Could not convert variant of type (" + VarTypeAsText(from) +
                                ") into type (" + VarTypeAsText(to) + ")");
}

[[noreturn]] void OverflowError(TVarType from, TVarType to) {
    throw ERangeError("Overflow while converting variant of type (" + VarTypeAsText(from) + ") into type (" +
                      VarTypeAsText(to) + ")");
}

[[noreturn]] void IndexError() {
    throw EVariantError("Variant or safe array index out of bounds");
}

int64_t IntOf(const Variant& v) {
    return std::get<int64_t>(VariantAccess::Value(v));
}
double DoubleOf(const Variant& v) {
    return std::get<double>(VariantAccess::Value(v));
}
const std::string& StringOf(const Variant& v) {
    return std::get<std::string>(VariantAccess::Value(v));
}
const ComPtr<IUnknown>& InterfaceOf(const Variant& v) {
    return std::get<ComPtr<IUnknown>>(VariantAccess::Value(v));
}
const Decimal& DecimalOf(const Variant& v) {
    return std::get<Decimal>(VariantAccess::Value(v));
}

// Groups of type codes that convert alike.
enum class Kind { Empty, Null, Integer, Boolean, Float, Currency, Decimal, Date, String, Interface, Other };

// Codes with an array or by-reference flag match no case and end as Other, as does varVariant, so
// the converters refuse them in their default branch.
Kind KindOf(TVarType type) noexcept {
    switch (type) {
    case varEmpty:
        return Kind::Empty;
    case varNull:
        return Kind::Null;
    case varSmallint:
    case varInteger:
    // An error code converts as an integer, but IsNumeric and IsOrdinal leave it out again.
    case varError:
    case varShortInt:
    case varByte:
    case varWord:
    case varLongWord:
    case varInt64:
    case varUInt64:
        return Kind::Integer;
    case varBoolean:
        return Kind::Boolean;
    case varSingle:
    case varDouble:
        return Kind::Float;
    case varCurrency:
        return Kind::Currency;
    case varDecimal:
        return Kind::Decimal;
    case varDate:
        return Kind::Date;
    case varOleStr:
    case varString:
    case varStrArg:
        return Kind::String;
    case varDispatch:
    case varUnknown:
        return Kind::Interface;
    default:
        return Kind::Other;
    }
}

bool IsArrayElementType(TVarType type) noexcept {
    // Accepts codes 2 to 13 and 16 to 21. Empty, null, decimal (14) and varString lie outside
    // these ranges, so arrays of text use varOleStr.
    return (type >= varSmallint && type <= varUnknown) || (type >= varShortInt && type <= varUInt64);
}

// ---- integers

// An integer of any width as sign and magnitude, so that every source fits.
struct WideInt {
    // False whenever Magnitude is 0, so there is no negative zero.
    bool Negative = false;
    uint64_t Magnitude = 0;
};

WideInt FromSigned(int64_t value) noexcept {
    // Subtracting in uint64_t gives the magnitude of INT64_MIN, 2^63, where negating the signed
    // value would overflow.
    return {value < 0, value < 0 ? 0 - static_cast<uint64_t>(value) : static_cast<uint64_t>(value)};
}

double RoundHalfEven(double value) noexcept {
    // A tie goes to the even neighbour by rounding half the value and doubling it: 2.5 becomes 2 *
    // round(1.25) = 2, and 3.5 becomes 2 * round(1.75) = 4. Other values have no tie, so
    // std::round serves them.
    if (std::fabs(value - std::trunc(value)) == 0.5) return 2.0 * std::round(value / 2.0);
    return std::round(value);
}

bool DoubleToWide(double value, WideInt& result) noexcept {
    constexpr double TwoTo64 = 18446744073709551616.0;
    if (!std::isfinite(value)) return false;
    const double rounded = RoundHalfEven(value);
    // Tested after rounding and before the cast, since converting a double outside the range of
    // uint64_t is undefined. The narrower limits of the target type are applied later by
    // MakeInteger.
    if (rounded <= -TwoTo64 || rounded >= TwoTo64) return false;
    result = {rounded < 0, static_cast<uint64_t>(std::fabs(rounded))};
    return true;
}

WideInt CurrencyToWide(int64_t raw) noexcept {
    // Division truncates towards zero and the remainder takes the sign of raw, so both directions
    // need their own test. 25000 (2.5) stays at 2 because 2 is even, 35000 (3.5) goes to 4, and
    // -35000 goes to -4.
    int64_t whole = raw / 10000;
    const int64_t rest = raw % 10000;
    if (rest > 5000 || (rest == 5000 && whole % 2 != 0)) ++whole;
    if (rest < -5000 || (rest == -5000 && whole % 2 != 0)) --whole;
    return FromSigned(whole);
}

// Plain decimal digits with an optional sign, all 64 bits of magnitude.
bool ParseDecimalInteger(std::string_view text, WideInt& result) noexcept {
    result = {};
    if (!text.empty() && (text.front() == '-' || text.front() == '+')) {
        result.Negative = text.front() == '-';
        text.remove_prefix(1);
    }
    const char* end = text.data() + text.size();
    // The target is unsigned, so std::from_chars accepts no second sign and reports a number above
    // 64 bits as an error.
    const auto [ptr, ec] = std::from_chars(text.data(), end, result.Magnitude);
    if (text.empty() || ec != std::errc{} || ptr != end) return false;
    if (result.Magnitude == 0) result.Negative = false;
    return true;
}

WideInt TextToWide(const std::string& text, TVarType from, TVarType to) {
    const std::string trimmed = Trim(text);
    WideInt result;
    // Plain digits are tried first because a double has 53 bits of precision: "9007199254740993"
    // would lose its last digit on the way through TryStrToFloat. Integer forms known to
    // TryStrToInt64 come next, and what is left is read as a float and rounded half to even.
    if (ParseDecimalInteger(trimmed, result)) return result;
    int64_t hex = 0;
    if (TryStrToInt64(trimmed, hex)) return FromSigned(hex);
    double number = 0;
    if (!TryStrToFloat(trimmed, number)) CastError(from, to);
    if (!DoubleToWide(number, result)) OverflowError(from, to);
    return result;
}

// Declared ahead because ToWide needs it, while its definition relies on the decimal helpers
// further down.
bool DecimalToWide(const Decimal& value, WideInt& result);

// Brings a value to sign and magnitude without regard to the target's width; to serves only the
// error messages. Null, interfaces, arrays and references end in CastError.
WideInt ToWide(const Variant& v, TVarType to) {
    switch (KindOf(v.Type())) {
    case Kind::Empty:
        return {};
    case Kind::Integer:
        if (const auto* u = std::get_if<uint64_t>(&VariantAccess::Value(v))) return {false, *u};
        return FromSigned(IntOf(v));
    case Kind::Boolean:
        return FromSigned(IntOf(v) ? -1 : 0);
    case Kind::Currency:
        return CurrencyToWide(IntOf(v));
    case Kind::Decimal: {
        WideInt result;
        if (!DecimalToWide(DecimalOf(v), result)) OverflowError(v.Type(), to);
        return result;
    }
    case Kind::Float:
    case Kind::Date: {
        WideInt result;
        if (!DoubleToWide(DoubleOf(v), result)) OverflowError(v.Type(), to);
        return result;
    }
    case Kind::String:
        return TextToWide(StringOf(v), v.Type(), to);
    default:
        CastError(v.Type(), to);
    }
}

// Min is signed and Max unsigned so that one row type can hold both INT64_MIN and UINT64_MAX.
struct IntegerRange {
    TVarType Type;
    int64_t Min;
    uint64_t Max;
};

constexpr IntegerRange IntegerRanges[] = {
    {varSmallint, INT16_MIN, INT16_MAX},
    {varInteger, INT32_MIN, INT32_MAX},
    {varError, INT32_MIN, INT32_MAX},
    {varShortInt, INT8_MIN, INT8_MAX},
    {varByte, 0, UINT8_MAX},
    {varWord, 0, UINT16_MAX},
    {varLongWord, 0, UINT32_MAX},
    {varInt64, INT64_MIN, INT64_MAX},
    {varUInt64, 0, UINT64_MAX},
};

Variant MakeInteger(TVarType type, WideInt value, TVarType from) {
    // The pointer stays null for a type without a row and is then dereferenced, so a type that
    // KindOf calls Integer must also have a row in IntegerRanges.
    const IntegerRange* range = nullptr;
    for (const auto& candidate : IntegerRanges)
        if (candidate.Type == type) range = &candidate;
    // Compares magnitudes. For varSmallint, Min is -32768 and 0 - Min gives 32768, so -32768 fits
    // and -32769 does not. A Min of 0 gives 0, which refuses negative numbers for the unsigned
    // types.
    const bool fits = value.Negative ? value.Magnitude <= 0 - static_cast<uint64_t>(range->Min)
                                     : value.Magnitude <= range->Max;
    if (!fits) OverflowError(from, type);
    // varUInt64 has its own storage alternative, so it must not go through the int64_t path below.
    if (type == varUInt64) return Variant(value.Magnitude);
    // Negating in unsigned arithmetic gives the two's complement bits, which also works for
    // INT64_MIN.
    const auto bits = value.Negative ? 0 - value.Magnitude : value.Magnitude;
    return VariantAccess::Make(
        type, VariantAccess::Storage(std::in_place_type<int64_t>, static_cast<int64_t>(bits)));
}

// ---- floats, currency and dates

double ToDouble(const Variant& v, TVarType to) {
    // Like ToWide, this uses to only to name the target in an error. An integer beyond 53 bits is
    // rounded to a nearby double.
    switch (KindOf(v.Type())) {
    case Kind::Empty:
        return 0.0;
    case Kind::Integer:
        if (const auto* u = std::get_if<uint64_t>(&VariantAccess::Value(v))) return static_cast<double>(*u);
        return static_cast<double>(IntOf(v));
    case Kind::Boolean:
        return IntOf(v) ? -1.0 : 0.0;
    case Kind::Float:
    case Kind::Date:
        return DoubleOf(v);
    case Kind::Currency:
        return Currency::FromRaw(IntOf(v)).ToDouble();
    case Kind::Decimal: {
        // The exact decimal text, rounded once to the nearest double.
        const std::string text = DecimalOf(v).ToText();
        double result = 0;
        std::from_chars(text.data(), text.data() + text.size(), result);
        return result;
    }
    case Kind::String: {
        double result = 0;
        if (!TryStrToFloat(Trim(StringOf(v)), result)) CastError(v.Type(), to);
        return result;
    }
    default:
        CastError(v.Type(), to);
    }
}

float ToSingle(const Variant& v, TVarType to) {
    const double value = ToDouble(v, to);
    const auto result = static_cast<float>(value);
    // A finite double can be too large for a float: 1e39 turns infinite and is reported as
    // overflow. An infinity or NaN that was there before the cast passes through.
    if (std::isfinite(value) && !std::isfinite(result)) OverflowError(v.Type(), to);
    return result;
}

// Rounds half to even to four decimals; false when the value does not fit.
bool CurrencyFromDigits(DecimalDigits number, Currency& result) noexcept {
    // A DecimalDigits stands for 0.Digits times ten to the Exponent, so Exponent + 4 digits reach
    // to the fourth decimal.
    RoundDigits(number, number.Exponent + 4, true);
    result = {};
    if (number.IsZero()) return true;
    // Taken after rounding, because a carry can raise Exponent, as when 9.99999 becomes 10.
    const int places = number.Exponent + 4; // digits of the count of ten-thousandths
    // Nineteen digits stay below 2^64, so the loop cannot wrap; a longer count is beyond the
    // currency range in any case.
    if (places > 19) return false;
    uint64_t magnitude = 0;
    // Power counts places of the ten-thousandths, so power - 4 is the place in the number itself.
    // For 12.5, Exponent is 2 and places is 6, and the loop builds 125000.
    for (int power = places - 1; power >= 0; --power)
        magnitude = magnitude * 10 + static_cast<uint64_t>(DigitAt(number, power - 4) - '0');
    // The negative side reaches one further, to 2^63, because INT64_MIN is a valid raw value.
    const uint64_t limit = number.Negative ? uint64_t(1) << 63 : uint64_t(INT64_MAX);
    if (magnitude > limit) return false;
    result.Value = static_cast<int64_t>(number.Negative ? 0 - magnitude : magnitude);
    return true;
}

// A decimal number text: [sign] digits [. digits] [e [sign] digits], kept exact.
bool ParseDecimalText(std::string_view text, DecimalDigits& result) {
    // Collects the digits on both sides of the point in one string, then drops the zeros at both
    // ends and places the point through Exponent. Going through text rather than a double is what
    // keeps more digits than a double can hold.
    result = {};
    size_t i = 0;
    const auto isDigit = [&](size_t at) { return at < text.size() && text[at] >= '0' && text[at] <= '9'; };
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) result.Negative = text[i++] == '-';
    std::string digits;
    int wholeDigits = 0;
    for (; isDigit(i); ++i, ++wholeDigits)
        digits += text[i];
    if (i < text.size() && text[i] == '.')
        for (++i; isDigit(i); ++i)
            digits += text[i];
    // One digit on either side of the point is enough, so ".5" and "5." pass, while "." or a lone
    // sign does not.
    if (digits.empty()) return false;
    int exponent = 0;
    if (i < text.size() && (text[i] == 'e' || text[i] == 'E')) {
        ++i;
        // std::from_chars takes a minus sign but no plus sign, so the plus is skipped by hand.
        if (i < text.size() && text[i] == '+') ++i;
        const auto [ptr, ec] = std::from_chars(text.data() + i, text.data() + text.size(), exponent);
        // Bounding the exponent keeps later sums with digit counts and scales well inside int.
        if (ec != std::errc{} || std::abs(exponent) > 100000) return false;
        i = static_cast<size_t>(ptr - text.data());
    }
    if (i != text.size()) return false;
    const auto first = digits.find_first_not_of('0');
    // With zeros alone, Digits stays empty, which stands for the value 0.
    if (first == std::string::npos) return true;
    const auto last = digits.find_last_not_of('0');
    result.Digits = digits.substr(first, last - first + 1);
    // For "0.0125" the collected digits are "00125", with one whole digit and the first nonzero at
    // index 2. Digits becomes "125" and Exponent 1 - 2 = -1, that is 0.125 * 10^-1.
    result.Exponent = wholeDigits - static_cast<int>(first) + exponent;
    return true;
}

// ---- decimals

__extension__ typedef unsigned __int128 TDecimalWide;
// A decimal's magnitude is Hi32 above Lo64, so it must stay below 2^96. The 128-bit type leaves
// room to compute before that test.
constexpr TDecimalWide DecimalLimit = TDecimalWide(1) << 96;

TDecimalWide DecimalMagnitude(const Decimal& value) noexcept {
    return TDecimalWide(value.Hi32) << 64 | value.Lo64;
}

std::string DecimalMagnitudeText(TDecimalWide magnitude) {
    std::string text;
    // The loop body runs at least once, so 0 gives "0" and not an empty text.
    do {
        text += static_cast<char>('0' + static_cast<int>(magnitude % 10));
        magnitude /= 10;
    } while (magnitude != 0);
    std::reverse(text.begin(), text.end());
    return text;
}

DecimalDigits DecimalToDigits(const Decimal& value) {
    DecimalDigits number;
    if (value.IsZero()) return number;
    const std::string text = DecimalMagnitudeText(DecimalMagnitude(value));
    number.Negative = value.Negative;
    // Trailing zeros are dropped without changing the value, because Exponent is counted from the
    // full text. Magnitude 1200 with Scale 3 gives Digits "12" and Exponent 4 - 3 = 1, that is
    // 1.2.
    number.Digits = text.substr(0, text.find_last_not_of('0') + 1);
    number.Exponent = static_cast<int>(text.size()) - value.Scale;
    return number;
}

// The decimal of a digit string: as many places as it has, at most 28 and
// fewer where the magnitude would pass 96 bits, rounded half to even; false
// when even the whole part does not fit.
bool DigitsToDecimal(DecimalDigits number, Decimal& result) {
    result = {};
    const auto placesOf = [](const DecimalDigits& n) {
        // The number of decimals in use: 1.25 has three digits and Exponent 1, so 2. A whole
        // number such as 1200, kept as "12" with Exponent 4, would give -2 and is raised to 0.
        return std::max(0, static_cast<int>(n.Digits.size()) - n.Exponent);
    };
    int scale = std::min<int>(placesOf(number), Decimal::MaxScale);
    for (;;) {
        RoundDigits(number, number.Exponent + scale, true);
        // A number too small for the places kept becomes plain zero and counts as success.
        if (number.IsZero()) return true;
        // If rounding has shortened the digits, the scale drops to the places still there.
        scale = std::min(scale, placesOf(number));
        const int length = number.Exponent + scale; // digits of the magnitude
        // 2^96 has 29 digits, so a longer magnitude cannot fit. The bound also keeps the sum below
        // inside 128 bits.
        if (length <= 29) {
            TDecimalWide magnitude = 0;
            // For 1.25 with scale 2 the length is 3, and the places 0, -1 and -2 are read in turn,
            // giving 125.
            for (int power = length - 1; power >= 0; --power)
                magnitude = magnitude * 10 + static_cast<unsigned>(DigitAt(number, power - scale) - '0');
            if (magnitude < DecimalLimit) {
                result.Hi32 = static_cast<uint32_t>(magnitude >> 64);
                result.Lo64 = static_cast<uint64_t>(magnitude);
                result.Scale = static_cast<uint8_t>(scale);
                result.Negative = number.Negative;
                return true;
            }
        }
        // With no decimals left to give up, the whole part itself is too large, as with
        // 79228162514264337593543950336, which is 2^96.
        if (scale == 0) return false;
        --scale;
    }
}

bool DecimalToWide(const Decimal& value, WideInt& result) {
    DecimalDigits number = DecimalToDigits(value);
    // Keeping Exponent digits keeps exactly the whole part, with ties going to even.
    RoundDigits(number, number.Exponent, true);
    result = {};
    if (number.IsZero()) return true;
    result.Negative = number.Negative;
    // The largest uint64_t has 20 digits. Up to that length the sum fits in 128 bits and can be
    // compared with the limit afterwards.
    if (number.Exponent > 20) return false;
    TDecimalWide magnitude = 0;
    for (int power = number.Exponent - 1; power >= 0; --power)
        magnitude = magnitude * 10 + static_cast<unsigned>(DigitAt(number, power) - '0');
    if (magnitude > std::numeric_limits<uint64_t>::max()) return false;
    result.Magnitude = static_cast<uint64_t>(magnitude);
    return true;
}

// The exact digits of a currency, decimal, float, date or number text (a
// double gives its shortest ones).
DecimalDigits NumberDigits(const Variant& v, TVarType to) {
    switch (KindOf(v.Type())) {
    case Kind::Currency:
        return CurrencyDigits(Currency::FromRaw(IntOf(v)));
    case Kind::Decimal:
        return DecimalToDigits(DecimalOf(v));
    case Kind::Float:
    case Kind::Date:
        // An infinity or NaN has no digits, so it is refused before ShortestDigits is called.
        if (!std::isfinite(DoubleOf(v))) OverflowError(v.Type(), to);
        return ShortestDigits(DoubleOf(v));
    case Kind::String: {
        DecimalDigits number;
        // Read as exact digits and not through TryStrToFloat, so a decimal text keeps the digits
        // that a double would lose.
        if (!ParseDecimalText(Trim(StringOf(v)), number)) CastError(v.Type(), to);
        return number;
    }
    default:
        CastError(v.Type(), to);
    }
}

// A currency or decimal made from the digits of a value that is not an integer.
template <class T> T FromNumberDigits(const Variant& v, TVarType to, bool (*fromDigits)(DecimalDigits, T&)) {
    T result;
    // Unreadable text has already raised inside NumberDigits, so false here means a value outside
    // the target's range.
    if (!fromDigits(NumberDigits(v, to), result)) OverflowError(v.Type(), to);
    return result;
}

Decimal ToDecimal(const Variant& v, TVarType to) {
    switch (KindOf(v.Type())) {
    case Kind::Decimal:
        return DecimalOf(v);
    case Kind::Empty:
    case Kind::Integer:
    case Kind::Boolean: {
        // A 64-bit magnitude fits in Lo64 with Scale 0, so this path is exact and cannot overflow.
        // NumberDigits does not accept these kinds, so they must be handled here.
        const WideInt value = ToWide(v, to);
        Decimal result;
        result.Lo64 = value.Magnitude;
        result.Negative = value.Negative;
        return result;
    }
    default:
        return FromNumberDigits(v, to, &DigitsToDecimal);
    }
}

Currency ToCurrency(const Variant& v, TVarType to) {
    switch (KindOf(v.Type())) {
    case Kind::Currency:
        return Currency::FromRaw(IntOf(v));
    case Kind::Empty:
    case Kind::Integer:
    case Kind::Boolean: {
        const WideInt value = ToWide(v, to);
        // Tested before multiplying. At the limit, 922337203685477, the product is still below
        // INT64_MAX, so the negation below is in range as well.
        constexpr uint64_t Limit = INT64_MAX / 10000;
        if (value.Magnitude > Limit) OverflowError(v.Type(), to);
        const auto raw = static_cast<int64_t>(value.Magnitude) * 10000;
        return Currency::FromRaw(value.Negative ? -raw : raw);
    }
    default:
        return FromNumberDigits(v, to, &CurrencyFromDigits);
    }
}

// "yyyy-mm-dd", "hh:nn:ss" or both joined by a blank; ".zzz" when the
// milliseconds are not 0. A date at day 0 with a time is written as the time alone.
std::string DateToText(TDateTime value) {
    DateParts date;
    TimeParts time;
    DecodeDateTime(value, date, time);
    const bool hasTime = time.Hour || time.Minute || time.Second || time.Millisecond;
    // Day 0 is 30 December 1899. So 0.5 is written as "12:00:00", 0 as "1899-12-30", and 1.5 as
    // "1899-12-31 12:00:00".
    const bool dayZero = date.Year == 1899 && date.Month == 12 && date.Day == 30;
    std::string format = !hasTime || !dayZero ? "yyyy-mm-dd" : "";
    if (hasTime) {
        if (!format.empty()) format += ' ';
        format += time.Millisecond ? "hh:nn:ss.zzz" : "hh:nn:ss";
    }
    return FormatDateTime(format, value, InvariantFormatSettings());
}

bool ParseSmallNumber(std::string_view text, int& value) {
    // Nine digits fit in an int, so the conversion cannot overflow. Signs are refused:
    // std::from_chars rejects a plus, and the last test rejects a minus.
    if (text.empty() || text.size() > 9) return false;
    const char* end = text.data() + text.size();
    const auto [ptr, ec] = std::from_chars(text.data(), end, value);
    return ec == std::errc{} && ptr == end && text.front() != '-';
}

// Up to count fields separated by sep; false for more.
template <size_t N>
bool SplitFields(std::string_view text, char sep, std::array<std::string_view, N>& fields, size_t& count) {
    count = 0;
    while (true) {
        // Tested before storing, so a field too many cannot be written past the array.
        if (count == N) return false;
        const auto at = text.find(sep);
        // Adjacent separators give an empty field and still count as a field; ParseSmallNumber
        // refuses it later. A text without the separator gives a single field.
        fields[count++] = text.substr(0, at);
        if (at == std::string_view::npos) return true;
        text.remove_prefix(at + 1);
    }
}

// "yyyy-mm-dd" or "dd.mm.yyyy".
bool ParseDateField(std::string_view text, TDateTime& result) {
    // One '-' anywhere selects the year-first order; otherwise the text is split at points and
    // read day first.
    const bool iso = text.find('-') != std::string_view::npos;
    std::array<std::string_view, 3> fields;
    size_t count = 0;
    int parts[3] = {};
    if (!SplitFields(text, iso ? '-' : '.', fields, count) || count != 3) return false;
    for (size_t i = 0; i < 3; ++i)
        if (!ParseSmallNumber(fields[i], parts[i])) return false;
    return iso ? TryEncodeDate(parts[0], parts[1], parts[2], result)
               : TryEncodeDate(parts[2], parts[1], parts[0], result);
}

// "hh:nn", "hh:nn:ss" or "hh:nn:ss.zzz" (one to three digits of a second's fraction).
bool ParseTimeField(std::string_view text, TDateTime& result) {
    std::array<std::string_view, 3> fields;
    size_t count = 0;
    // A time needs at least hours and minutes, so a bare number is not taken as an hour.
    if (!SplitFields(text, ':', fields, count) || count < 2) return false;
    int hour = 0, minute = 0, second = 0, msec = 0;
    if (count == 3) {
        std::string_view seconds = fields[2];
        if (const auto dot = seconds.find('.'); dot != std::string_view::npos) {
            // A decimal fraction of the second: ".5" is 500 ms.
            std::string fraction(seconds.substr(dot + 1));
            if (fraction.empty() || fraction.size() > 3) return false;
            // Padding on the right gives milliseconds whatever the number of digits: ".05" becomes
            // "050", that is 50 ms.
            fraction.resize(3, '0');
            if (!ParseSmallNumber(fraction, msec)) return false;
            seconds = seconds.substr(0, dot);
        }
        if (!ParseSmallNumber(seconds, second)) return false;
    }
    return ParseSmallNumber(fields[0], hour) && ParseSmallNumber(fields[1], minute) &&
           TryEncodeTime(hour, minute, second, msec, result);
}

bool ParseDateText(std::string_view text, TDateTime& result) {
    std::string_view datePart = text, timePart;
    // A 'T' or a blank separates date and time. Without one, a colon marks a time alone, and
    // anything else is tried as a date.
    if (const auto split = text.find_first_of("T "); split != std::string_view::npos) {
        datePart = text.substr(0, split);
        timePart = text.substr(split + 1);
        // Further blanks before the time are skipped; std::min covers a rest made up of blanks,
        // where the search returns npos.
        timePart.remove_prefix(std::min(timePart.find_first_not_of(' '), timePart.size()));
        // A separator promises a time, so "2024-01-05T" is refused.
        if (timePart.empty()) return false;
    } else if (text.find(':') != std::string_view::npos) {
        datePart = {};
        timePart = text;
    }
    TDateTime date = 0, time = 0;
    if (!datePart.empty() && !ParseDateField(datePart, date)) return false;
    if (!timePart.empty() && !ParseTimeField(timePart, time)) return false;
    if (datePart.empty() && timePart.empty()) return false;
    // Before day 0 the whole part carries the sign and the fraction still counts the time of day.
    // 28 December 1899 at 06:00 is day -2 with 0.25, stored as -2.25 and not as -1.75.
    result = date < 0 ? date - time : date + time;
    return true;
}

TDateTime ToDate(const Variant& v, TVarType to) {
    TDateTime result = 0;
    if (KindOf(v.Type()) == Kind::String) {
        if (!ParseDateText(Trim(StringOf(v)), result)) CastError(v.Type(), to);
        return result;
    }
    // Other kinds are read as a count of days. The range test below is negated as a whole so that
    // NaN, for which both comparisons are false, is refused too.
    result = ToDouble(v, to);
    // Years 1..9999.
    if (!(result > -693594.0 && result < 2958466.0)) OverflowError(v.Type(), to);
    return result;
}

// ---- booleans, texts and interfaces

bool ToBoolean(const Variant& v, TVarType to) {
    switch (KindOf(v.Type())) {
    case Kind::Empty:
        return false;
    case Kind::Integer:
        // Goes through ToWide because an unsigned 64-bit value is not held as int64_t.
        return ToWide(v, to).Magnitude != 0;
    case Kind::Boolean:
    case Kind::Currency:
        // The raw count is enough for a zero test: a currency of 0.0001 is held as 1 and is true.
        return IntOf(v) != 0;
    case Kind::Float:
    case Kind::Date:
        return DoubleOf(v) != 0;
    case Kind::Decimal:
        return !DecimalOf(v).IsZero();
    case Kind::String: {
        const std::string text = Trim(StringOf(v));
        // The two words are matched without regard to case before the text is tried as a number,
        // where nonzero is true.
        if (SameText(text, "true")) return true;
        if (SameText(text, "false")) return false;
        double number = 0;
        if (!TryStrToFloat(text, number)) CastError(v.Type(), to);
        return number != 0;
    }
    default:
        CastError(v.Type(), to);
    }
}

std::string ToText(const Variant& v, TVarType to) {
    switch (KindOf(v.Type())) {
    case Kind::Empty:
        return {};
    case Kind::Integer: {
        // Sign and magnitude print both UINT64_MAX and INT64_MIN without a separate case.
        const WideInt value = ToWide(v, to);
        std::string text(value.Negative ? "-" : "");
        return text.append(std::to_string(value.Magnitude));
    }
    case Kind::Boolean:
        return IntOf(v) ? "True" : "False";
    case Kind::Float:
        // A single has about seven significant digits; more would show its binary noise.
        if (v.Type() == varSingle) return FloatToStrF(DoubleOf(v), TFloatFormat::ffGeneral, 7, 0);
        return FloatToStr(DoubleOf(v));
    case Kind::Currency:
        return CurrToStr(Currency::FromRaw(IntOf(v)));
    case Kind::Decimal:
        return DecimalOf(v).ToText();
    case Kind::Date:
        return DateToText(DoubleOf(v));
    case Kind::String:
        return StringOf(v);
    default:
        CastError(v.Type(), to);
    }
}

Variant ToInterface(const Variant& v, TVarType to) {
    const TVarType from = v.Type();
    // Empty converts to a null pointer of the type asked for, not to an error.
    if (from == varEmpty)
        return to == varDispatch ? Variant(static_cast<IDispatch*>(nullptr))
                                 : Variant(static_cast<IUnknown*>(nullptr));
    if (KindOf(from) != Kind::Interface) CastError(from, to);
    const ComPtr<IUnknown>& pointer = InterfaceOf(v);
    // Dispatch pointers are already stored as IUnknown, so only the type code changes.
    if (to == varUnknown) return Variant(pointer);
    // An unknown pointer becomes a dispatch one through QueryInterface.
    if (!pointer) return Variant(static_cast<IDispatch*>(nullptr));
    const auto dispatch = QueryInterfaceAs<IDispatch>(pointer);
    if (!dispatch) CastError(from, to);
    return Variant(dispatch);
}

// Converts for the As* accessors: like ChangeType, but null raises.
Variant ConvertForAccess(const Variant& v, TVarType to) {
    // ChangeType turns null into null, whose storage holds no number or text, so the accessors'
    // std::get would throw std::bad_variant_access. Dereferencing first catches a null behind a
    // reference.
    if (v.Deref().IsNull()) CastError(varNull, to);
    return v.ChangeType(to);
}

// Returns its argument so that the string constructor can check the type inside its initialiser
// list.
TVarType CheckStringType(TVarType type) {
    if (type != varOleStr && type != varString && type != varStrArg)
        throw EVariantError("Invalid variant type");
    return type;
}

} // namespace

// ---- Currency

Currency Currency::FromDouble(double value) {
    Currency result;
    // Works on the shortest digits that give back the double, so ties are judged as the number is
    // written: 1.00015 is a tie and goes to the even 1.0002, whatever its binary value.
    if (!std::isfinite(value) || !CurrencyFromDigits(ShortestDigits(value), result))
        OverflowError(varDouble, varCurrency);
    return result;
}

// ---- Decimal

bool Decimal::TryFromText(std::string_view text, Decimal& result) {
    DecimalDigits number;
    // Unreadable text leaves result as it was, while a number that is too large leaves it at zero.
    return ParseDecimalText(Trim(text), number) && DigitsToDecimal(number, result);
}

Decimal Decimal::FromText(std::string_view text) {
    DecimalDigits number;
    Decimal result;
    if (!ParseDecimalText(Trim(text), number))
        throw EConvertError("\"" + std::string(text) + "\" is not a valid decimal number");
    // Readable but too large is a range error, distinct from the EConvertError for text that is
    // not a number.
    if (!DigitsToDecimal(number, result)) OverflowError(varOleStr, varDecimal);
    return result;
}

std::string Decimal::ToText() const {
    std::string digits = DecimalMagnitudeText(DecimalMagnitude(*this));
    // Zeros are added in front so that one digit remains before the point. Magnitude 5 with Scale
    // 2 becomes "005", which splits into "0" and "05" and gives "0.05".
    if (digits.size() <= Scale) digits.insert(0, Scale + 1 - digits.size(), '0');
    const size_t point = digits.size() - Scale;
    std::string fraction = digits.substr(point);
    // For a fraction of zeros the search returns npos, and npos + 1 is 0, so the whole fraction
    // goes and no point is written.
    fraction.erase(fraction.find_last_not_of('0') + 1);
    std::string text = Negative && !IsZero() ? "-" : "";
    text += digits.substr(0, point);
    if (!fraction.empty()) text += "." + fraction;
    return text;
}

bool operator==(const Decimal& a, const Decimal& b) noexcept {
    // Both sides are reduced to the smallest scale, so 1.20 equals 1.2. The sign is ignored for
    // zero.
    const auto normal = [](Decimal d) {
        TDecimalWide magnitude = DecimalMagnitude(d);
        while (d.Scale > 0 && magnitude % 10 == 0) {
            magnitude /= 10;
            --d.Scale;
        }
        return std::tuple(magnitude, d.Scale, magnitude != 0 && d.Negative);
    };
    return normal(a) == normal(b);
}

// ---- arrays

int64_t VarArrayData::FlatIndex(std::span<const int32_t> indexes) const {
    if (indexes.size() != Bounds.size()) IndexError();
    int64_t flat = 0, stride = 1;
    for (size_t d = 0; d < Bounds.size(); ++d) {
        const VarArrayBound& bound = Bounds[d];
        // An empty dimension has High below Low, so every index into it is refused.
        if (indexes[d] < bound.Low || indexes[d] > bound.High) IndexError();
        // Offsets from Low are weighted by the lengths of the dimensions before. With bounds 0..2
        // and 1..4, the indexes (2, 3) give 2 + (3 - 1) * 3 = 8. Widening first keeps the
        // subtraction from overflowing.
        flat += (int64_t(indexes[d]) - bound.Low) * stride;
        stride *= bound.Length();
    }
    return flat;
}

void VarArrayData::CheckFlatIndex(int64_t flat) const {
    if (flat < 0 || flat >= Count()) IndexError();
}

Variant VarArrayData::Get(int64_t flat) const {
    CheckFlatIndex(flat);
    // Returns a value, not a reference; a byte is wrapped as a varByte variant.
    return IsBytes() ? Variant(Bytes[size_t(flat)]) : Items[size_t(flat)];
}

void VarArrayData::Set(int64_t flat, Variant value) {
    CheckFlatIndex(flat);
    if (IsBytes())
        Bytes[size_t(flat)] = static_cast<uint8_t>(IntOf(value));
    else
        Items[size_t(flat)] = std::move(value);
}

// ---- Variant

Variant::Variant(bool value) noexcept
    : type_(varBoolean), value_(std::in_place_type<int64_t>, value ? 1 : 0) {}
Variant::Variant(int8_t value) noexcept : type_(varShortInt), value_(std::in_place_type<int64_t>, value) {}
Variant::Variant(uint8_t value) noexcept : type_(varByte), value_(std::in_place_type<int64_t>, value) {}
Variant::Variant(int16_t value) noexcept : type_(varSmallint), value_(std::in_place_type<int64_t>, value) {}
Variant::Variant(uint16_t value) noexcept : type_(varWord), value_(std::in_place_type<int64_t>, value) {}
Variant::Variant(int32_t value) noexcept : type_(varInteger), value_(std::in_place_type<int64_t>, value) {}
Variant::Variant(uint32_t value) noexcept : type_(varLongWord), value_(std::in_place_type<int64_t>, value) {}
Variant::Variant(int64_t value) noexcept : type_(varInt64), value_(std::in_place_type<int64_t>, value) {}
// The one integer type with an alternative of its own, since its upper half does not fit in
// int64_t.
Variant::Variant(uint64_t value) noexcept : type_(varUInt64), value_(std::in_place_type<uint64_t>, value) {}
Variant::Variant(float value) noexcept : type_(varSingle), value_(std::in_place_type<double>, value) {}
Variant::Variant(double value) noexcept : type_(varDouble), value_(std::in_place_type<double>, value) {}
Variant::Variant(Currency value) noexcept
    : type_(varCurrency), value_(std::in_place_type<int64_t>, value.Value) {}
Variant::Variant(Decimal value) noexcept : type_(varDecimal), value_(std::in_place_type<Decimal>, value) {}

// An unsuitable type code raises EVariantError, so a string variant can carry only the three
// string codes.
Variant::Variant(std::string value, TVarType type)
    : type_(CheckStringType(type)), value_(std::in_place_type<std::string>, std::move(value)) {}
Variant::Variant(std::string_view value, TVarType type) : Variant(std::string(value), type) {}
// A null pointer gives an empty string, not a null variant.
Variant::Variant(const char* value, TVarType type) : Variant(std::string(value ? value : ""), type) {}

// The pointer is converted to IUnknown here, and AsDispatch relies on this when it casts back.
Variant::Variant(IDispatch* value) noexcept
    : type_(varDispatch), value_(std::in_place_type<ComPtr<IUnknown>>, static_cast<IUnknown*>(value)) {}
Variant::Variant(IUnknown* value) noexcept
    : type_(varUnknown), value_(std::in_place_type<ComPtr<IUnknown>>, value) {}
Variant::Variant(const ComPtr<IDispatch>& value) noexcept : Variant(value.Get()) {}
Variant::Variant(const ComPtr<IUnknown>& value) noexcept : Variant(value.Get()) {}

Variant Variant::Null() noexcept {
    Variant result;
    result.type_ = varNull;
    return result;
}

Variant Variant::FromDate(TDateTime value) noexcept {
    // A date shares the storage of a double, so changing the type code is enough.
    Variant result(value);
    result.type_ = varDate;
    return result;
}

Variant Variant::FromError(int32_t code) noexcept {
    Variant result(code);
    result.type_ = varError;
    return result;
}

Variant Variant::AnsiString(std::string value) {
    return Variant(std::move(value), varString);
}

Variant Variant::ByRef(Variant* target) noexcept {
    Variant result;
    // A null target gives an empty variant, so a by-reference variant holds a non-null pointer.
    // The target is not owned and must outlive the reference.
    if (!target) return result;
    result.type_ = varVariant | varByRef;
    result.value_ = target;
    return result;
}

Variant Variant::CreateArray(TVarType elementType, std::span<const VarArrayBound> bounds) {
    if (!IsArrayElementType(elementType)) throw EVariantError("Invalid variant type");
    if (bounds.empty() || bounds.size() > MaxDimCount)
        throw EVariantError("Error creating variant or safe array");
    bool empty = false;
    for (const VarArrayBound& bound : bounds) {
        // A length of 0 is allowed and makes an empty array; a High further below Low is an error.
        if (bound.Length() < 0) throw EVariantError("Error creating variant or safe array");
        empty = empty || bound.Length() == 0;
    }
    // An empty dimension leaves no element, however long the others are.
    int64_t count = 0;
    if (!empty) {
        count = 1;
        for (const VarArrayBound& bound : bounds) {
            // Dividing the limit avoids an overflowing product. Length cannot be 0 here, because
            // this loop is skipped when a dimension is empty.
            if (count > MaxElementCount / bound.Length()) throw EVariantError("Error creating variant or safe array");
            count *= bound.Length();
        }
    }
    auto data = std::make_shared<VarArrayData>();
    data->ElementType = elementType;
    data->Bounds.assign(bounds.begin(), bounds.end());
    // Elements start as empty converted to the element type: 0, an empty string, False or a null
    // pointer. For varVariant the conversion returns empty itself.
    if (data->IsBytes())
        data->Bytes.assign(size_t(count), 0);
    else
        data->Items.assign(size_t(count), Variant().ChangeType(elementType));
    Variant result;
    result.type_ = varArray | elementType;
    result.value_ = std::move(data);
    return result;
}

Variant Variant::CreateByteArray(std::span<const uint8_t> bytes) {
    if (bytes.size() > size_t(MaxElementCount)) throw EVariantError("Error creating variant or safe array");
    // Filled straight from the bytes: large blocks (sector geometry) are not zeroed first.
    auto data = std::make_shared<VarArrayData>();
    data->ElementType = varByte;
    // No bytes gives the bounds 0..-1, an empty dimension.
    data->Bounds.push_back({0, static_cast<int32_t>(bytes.size()) - 1});
    data->Bytes.assign(bytes.begin(), bytes.end());
    return VariantAccess::Make(varArray | varByte, std::move(data));
}

Variant Variant::CreateVariantArray(std::span<const Variant> items) {
    if (items.size() > size_t(MaxElementCount)) throw EVariantError("Error creating variant or safe array");
    const VarArrayBound bound{0, static_cast<int32_t>(items.size()) - 1};
    Variant result = CreateArray(varVariant, std::span(&bound, 1));
    auto& stored = result.MutableArray().Items;
    // References are resolved, so the array holds the values themselves and does not depend on the
    // lifetime of their targets.
    for (size_t i = 0; i < items.size(); ++i)
        stored[i] = items[i].Deref();
    return result;
}

Variant::Variant(const Variant& other) = default;

// Type and storage are both reset, so the moved-from variant is a proper empty one; a type code
// left beside emptied storage would break the accessors.
Variant::Variant(Variant&& other) noexcept
    : type_(std::exchange(other.type_, varEmpty)), value_(std::exchange(other.value_, Storage())) {}

// Both assignments build the new value first and let the old one go last, so
// assigning an element of this variant's own array is safe.
Variant& Variant::operator=(const Variant& other) {
    if (VariantAccess::AssignNumber(*this, other)) return *this;
    Variant copy(other);
    std::swap(type_, copy.type_);
    value_.swap(copy.value_);
    return *this;
}

Variant& Variant::operator=(Variant&& other) noexcept {
    // On this path other keeps its number, so a moved-from variant is not empty in every case.
    if (VariantAccess::AssignNumber(*this, other)) return *this;
    Variant moved(std::move(other));
    std::swap(type_, moved.type_);
    value_.swap(moved.value_);
    return *this;
}

Variant::~Variant() = default;

bool Variant::IsString() const noexcept {
    return KindOf(type_) == Kind::String;
}

bool Variant::IsNumeric() const noexcept {
    // Booleans, dates and numeric strings are not numeric here, although they can convert to
    // numbers.
    const Kind kind = KindOf(type_);
    return (kind == Kind::Integer && type_ != varError) || kind == Kind::Float || kind == Kind::Currency ||
           kind == Kind::Decimal;
}

bool Variant::IsOrdinal() const noexcept {
    return (KindOf(type_) == Kind::Integer && type_ != varError) || type_ == varBoolean;
}

void Variant::Clear() noexcept {
    *this = Variant();
}

const Variant& Variant::Deref() const noexcept {
    // Follows a single reference, so a target that is itself a reference is returned as it is.
    if (const auto* target = std::get_if<Variant*>(&value_)) return **target;
    return *this;
}

Variant& Variant::Deref() noexcept {
    if (auto* target = std::get_if<Variant*>(&value_)) return **target;
    return *this;
}

bool Variant::AsBoolean() const {
    return IntOf(ConvertForAccess(*this, varBoolean)) != 0;
}
int32_t Variant::AsInteger() const {
    // Integers held as they are asked for, or as Int64 within range (a
    // database's integer column), need no conversion.
    const Variant& source = Deref();
    if (source.type_ == varInteger) return static_cast<int32_t>(IntOf(source));
    if (source.type_ == varInt64) {
        const int64_t value = IntOf(source);
        if (value >= INT32_MIN && value <= INT32_MAX) return static_cast<int32_t>(value);
    }
    // An Int64 outside the range arrives here too, and the conversion raises the overflow error.
    return static_cast<int32_t>(IntOf(ConvertForAccess(*this, varInteger)));
}
int64_t Variant::AsInt64() const {
    const Variant& source = Deref();
    // Boolean and currency are also held as int64_t but must be converted: a stored 1 means -1 for
    // True, and a currency of 1.5 is held as 15000.
    switch (source.type_) {
    case varShortInt:
    case varByte:
    case varSmallint:
    case varWord:
    case varInteger:
    case varLongWord:
    case varInt64:
        // Signed integers held whole: no conversion to make.
        if (const auto* value = std::get_if<int64_t>(&source.value_)) return *value;
        break;
    default:
        break;
    }
    return IntOf(ConvertForAccess(*this, varInt64));
}
uint32_t Variant::AsLongWord() const {
    return static_cast<uint32_t>(IntOf(ConvertForAccess(*this, varLongWord)));
}
double Variant::AsDouble() const {
    const Variant& source = Deref();
    if (source.type_ == varDouble) return DoubleOf(source);
    return DoubleOf(ConvertForAccess(*this, varDouble));
}
Currency Variant::AsCurrency() const {
    return Currency::FromRaw(IntOf(ConvertForAccess(*this, varCurrency)));
}
Decimal Variant::AsDecimal() const {
    return DecimalOf(ConvertForAccess(*this, varDecimal));
}
TDateTime Variant::AsDate() const {
    return DoubleOf(ConvertForAccess(*this, varDate));
}

std::string Variant::AsString() const {
    // The three string types share one storage, so the text is copied whatever the code.
    if (Deref().IsString()) return StringOf(Deref());
    return StringOf(ConvertForAccess(*this, varOleStr));
}

ComPtr<IDispatch> Variant::AsDispatch() const {
    const Variant& source = Deref();
    if (source.type_ == varEmpty) return {};
    // Accepts varDispatch alone, since the cast below is valid just for a pointer stored from an
    // IDispatch. An unknown pointer must first go through ChangeType, which uses QueryInterface.
    if (source.type_ != varDispatch) CastError(source.type_, varDispatch);
    // The pointer was stored upcast from an IDispatch.
    return ComPtr<IDispatch>(static_cast<IDispatch*>(InterfaceOf(source).Get()));
}

ComPtr<IUnknown> Variant::AsUnknown() const {
    const Variant& source = Deref();
    if (source.type_ == varEmpty) return {};
    if (KindOf(source.type_) != Kind::Interface) CastError(source.type_, varUnknown);
    return InterfaceOf(source);
}

// The reference points into the variant's own storage and ends when that variant is changed or
// destroyed. For this reason nothing is converted, and a value that is not a string raises.
const std::string& Variant::StringRef() const {
    const Variant& source = Deref();
    if (!source.IsString()) CastError(source.type_, varOleStr);
    return StringOf(source);
}

Variant Variant::ChangeType(TVarType type) const {
    const Variant& source = Deref();
    const TVarType from = source.type_;
    // The order of these tests matters. An equal type, or a request for varVariant, returns a copy
    // as it is, and this is how an array passes; the copy shares its elements until one side
    // writes.
    if (type == from || type == varVariant) return source;
    // Stands before the null test, so null converted to varEmpty gives empty.
    if (type == varEmpty) return {};
    if (type == varNull || from == varNull) return Null();
    // An array converts to its own type or varVariant and nothing else, and flagged target codes
    // are refused, so the converters below see plain values.
    if (source.IsArray() || (type & ~varTypeMask) != 0) CastError(from, type);
    switch (KindOf(type)) {
    case Kind::Integer:
        return MakeInteger(type, ToWide(source, type), from);
    case Kind::Boolean:
        return Variant(ToBoolean(source, type));
    case Kind::Float:
        return type == varSingle ? Variant(ToSingle(source, type)) : Variant(ToDouble(source, type));
    case Kind::Currency:
        return Variant(ToCurrency(source, type));
    case Kind::Decimal:
        return Variant(ToDecimal(source, type));
    case Kind::Date:
        return FromDate(ToDate(source, type));
    case Kind::String:
        return Variant(ToText(source, type), type);
    case Kind::Interface:
        return ToInterface(source, type);
    default:
        CastError(from, type);
    }
}

const VarArrayData& Variant::Array() const {
    const Variant& source = Deref();
    if (!source.IsArray()) throw EVariantError("Variant is not an array");
    return *std::get<std::shared_ptr<VarArrayData>>(source.value_);
}

// Do not keep the returned reference while the variant is copied: the copy shares the array, and a
// write through the old reference would show in both.
VarArrayData& Variant::MutableArray() {
    Variant& target = Deref();
    if (!target.IsArray()) throw EVariantError("Variant is not an array");
    auto& data = std::get<std::shared_ptr<VarArrayData>>(target.value_);
    // Copy on write: a shared array is copied before its first change here.
    if (data.use_count() > 1) data = std::make_shared<VarArrayData>(*data);
    return *data;
}

int Variant::DimCount() const {
    // A value that is not an array gives 0, whereas the other array queries raise.
    return Deref().IsArray() ? static_cast<int>(Array().Bounds.size()) : 0;
}

int32_t Variant::LowBound(int dim) const {
    const auto& bounds = Array().Bounds;
    // Dimensions count from 1, so LowBound(1) reads Bounds[0].
    if (dim < 1 || dim > static_cast<int>(bounds.size())) IndexError();
    return bounds[size_t(dim) - 1].Low;
}

int32_t Variant::HighBound(int dim) const {
    const auto& bounds = Array().Bounds;
    if (dim < 1 || dim > static_cast<int>(bounds.size())) IndexError();
    return bounds[size_t(dim) - 1].High;
}

std::vector<VarArrayBound> Variant::Bounds() const {
    return Array().Bounds;
}

TVarType Variant::ElementType() const {
    return Array().ElementType;
}

int64_t Variant::ElementCount() const {
    return Array().Count();
}

Variant Variant::GetElement(std::span<const int32_t> indexes) const {
    const VarArrayData& data = Array();
    return data.Get(data.FlatIndex(indexes));
}

Variant Variant::GetElementAt(int64_t flatIndex) const {
    return Array().Get(flatIndex);
}

namespace {

// The value as an element of the given type; null only fits variant elements.
Variant AsElement(const Variant& value, TVarType elementType) {
    // ChangeType lets null through unchanged, which would leave an array of integers holding an
    // item without a number.
    if (elementType != varVariant && value.Deref().IsNull()) CastError(varNull, elementType);
    return value.ChangeType(elementType);
}

} // namespace

void Variant::SetElement(std::span<const int32_t> indexes, const Variant& value) {
    const int64_t flat = Array().FlatIndex(indexes);
    SetElementAt(flat, value);
}

void Variant::SetElementAt(int64_t flatIndex, const Variant& value) {
    // Checked before the conversion, and the conversion is done before MutableArray, so a bad
    // index or value raises without changing or copying the array.
    Array().CheckFlatIndex(flatIndex);
    Variant element = AsElement(value, Array().ElementType);
    MutableArray().Set(flatIndex, std::move(element));
}

std::span<const uint8_t> Variant::Bytes() const {
    const Variant& source = Deref();
    // Anything but a byte array gives an empty span and no error. The span points into the array
    // and is valid while that array is kept and unchanged.
    if (!source.IsArray() || source.BaseType() != varByte) return {};
    return Array().Bytes;
}

std::span<uint8_t> Variant::MutableBytes() {
    Variant& target = Deref();
    if (!target.IsArray() || target.BaseType() != varByte) return {};
    // Goes through MutableArray, so a shared array is copied before the bytes can be written.
    return MutableArray().Bytes;
}

bool operator==(const Variant& a, const Variant& b) {
    // No conversion takes place: an integer 1 and a double 1.0 differ.
    if (a.type_ != b.type_) return false;
    // References compare by the address of the target, not by its value.
    if (!a.IsArray()) return a.value_ == b.value_;
    const VarArrayData& x = a.Array();
    const VarArrayData& y = b.Array();
    // Variants that share one array are equal without comparing elements.
    return &x == &y || (x.ElementType == y.ElementType && x.Bounds == y.Bounds && x.Bytes == y.Bytes &&
                        x.Items == y.Items);
}

// ---- type names

std::string VarTypeAsText(TVarType type) {
    // The position in the table is the type code, so entries must keep their places; code 15 has
    // no name and holds nullptr.
    static constexpr const char* Names[] = {
        "Empty",    "Null",     "Smallint", "Integer",  "Single",  "Double",  "Currency", "Date",
        "OleStr",   "Dispatch", "Error",    "Boolean",  "Variant", "Unknown", "Decimal",  nullptr,
        "ShortInt", "Byte",     "Word",     "LongWord", "Int64",   "UInt64"};
    const TVarType base = type & varTypeMask;
    std::string text;
    // Flags are written before the base type, so varArray | varByte gives "Array Byte".
    if (type & varByRef) text += "ByRef ";
    if (type & varArray) text += "Array ";
    // Codes beyond the table or without a name, other than varString, are shown in hexadecimal,
    // such as "$000F" for 15.
    if (base < std::size(Names) && Names[base])
        text += Names[base];
    else if (base == varString)
        text += "String";
    else
        text.append("$").append(IntToHex(base, 4));
    return text;
}

} // namespace korvo

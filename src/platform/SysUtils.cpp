// Number and text routines of the run time. Number texts go through
// std::to_chars / std::from_chars and the digit strings of DecimalDigits, so
// nothing here depends on the process locale.
#include "platform/SysUtils.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdlib>

#include "platform/DecimalDigits.h"
#include "platform/Exceptions.h"

namespace korvo {
namespace {

bool IsBlank(char c) noexcept {
    return static_cast<unsigned char>(c) <= ' ';
}

std::string_view TrimView(std::string_view text) noexcept {
    while (!text.empty() && IsBlank(text.front()))
        text.remove_prefix(1);
    while (!text.empty() && IsBlank(text.back()))
        text.remove_suffix(1);
    return text;
}

// ---- integers

struct ParsedInteger {
    bool Negative = false;
    bool Hex = false;
    uint64_t Magnitude = 0;
};

// Blanks, a sign, then decimal digits or hex digits after "$" / "0x".
bool ParseInteger(std::string_view text, ParsedInteger& result) noexcept {
    text = TrimView(text);
    result = {};
    if (!text.empty() && (text.front() == '+' || text.front() == '-')) {
        result.Negative = text.front() == '-';
        text.remove_prefix(1);
    }
    if (!text.empty() && text.front() == '$') {
        result.Hex = true;
        text.remove_prefix(1);
    } else if (text.size() >= 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X')) {
        result.Hex = true;
        text.remove_prefix(2);
    }
    const char* end = text.data() + text.size();
    const auto [ptr, ec] = std::from_chars(text.data(), end, result.Magnitude, result.Hex ? 16 : 10);
    return !text.empty() && ec == std::errc{} && ptr == end;
}

// The parsed value in a signed type of the given bits: decimal texts must fit,
// hex texts may use every bit of the type.
bool FitInteger(const ParsedInteger& parsed, int bits, int64_t& value) noexcept {
    const uint64_t signedMax = (uint64_t(1) << (bits - 1)) - 1;
    const uint64_t allBits = bits == 64 ? ~uint64_t(0) : (uint64_t(1) << bits) - 1;
    if (parsed.Hex) {
        if (parsed.Magnitude > allBits) return false;
        uint64_t pattern = parsed.Negative ? (0 - parsed.Magnitude) & allBits : parsed.Magnitude;
        // Sign-extend the pattern from the type's width.
        if (bits < 64 && (pattern >> (bits - 1)) != 0) pattern |= ~allBits;
        value = static_cast<int64_t>(pattern);
        return true;
    }
    if (parsed.Magnitude > signedMax + (parsed.Negative ? 1 : 0)) return false;
    value = static_cast<int64_t>(parsed.Negative ? 0 - parsed.Magnitude : parsed.Magnitude);
    return true;
}

[[noreturn]] void InvalidInteger(std::string_view text) {
    throw EConvertError("'" + std::string(text) + "' is not a valid integer value");
}

// ---- floats

// The parts of a float text: [sign] digits [separator digits] [e [sign] digits].
// DecimalPower tells where the first significant digit stands (negative for
// values below 0.1), so that a value out of range is known as huge or tiny.
bool NormalizeFloatText(std::string_view text, char separator, std::string& ascii, int& decimalPower) {
    size_t i = 0;
    const auto isDigit = [&](size_t at) { return at < text.size() && text[at] >= '0' && text[at] <= '9'; };
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) {
        if (text[i] == '-') ascii += '-';
        ++i;
    }
    bool anyDigit = false, significant = false;
    int leadingPower = 0;
    for (; isDigit(i); ++i) {
        anyDigit = true;
        significant = significant || text[i] != '0';
        if (significant) ++leadingPower;
        ascii += text[i];
    }
    if (i < text.size() && text[i] == separator) {
        ascii += '.';
        for (++i; isDigit(i); ++i) {
            anyDigit = true;
            if (!significant && text[i] == '0') --leadingPower;
            significant = significant || text[i] != '0';
            ascii += text[i];
        }
    }
    if (!anyDigit) return false;
    int exponent = 0;
    if (i < text.size() && (text[i] == 'e' || text[i] == 'E')) {
        ascii += 'e';
        ++i;
        if (i < text.size() && (text[i] == '+' || text[i] == '-')) ascii += text[i++];
        if (!isDigit(i)) return false;
        const size_t start = ascii.size();
        for (; isDigit(i); ++i)
            ascii += text[i];
        const auto [ptr, ec] = std::from_chars(ascii.data() + start, ascii.data() + ascii.size(), exponent);
        if (ec != std::errc{}) exponent = 100000;
        if (ascii[start - 1] == '-') exponent = -exponent;
    }
    decimalPower = leadingPower + exponent;
    return i == text.size();
}

// Digits of one formatted number (no sign), with the grouping and separator of fs.
std::string FixedText(const DecimalDigits& number, int decimals, char separator, char thousands) {
    std::string text;
    const int wholeDigits = std::max(number.Exponent, 1);
    for (int power = wholeDigits - 1; power >= 0; --power) {
        text += DigitAt(number, power);
        if (thousands && power > 0 && power % 3 == 0) text += thousands;
    }
    if (decimals > 0) {
        text += separator;
        for (int power = -1; power >= -decimals; --power)
            text += DigitAt(number, power);
    }
    return text;
}

std::string ExponentText(int exponent, int minDigits, bool plusSign) {
    std::string digits = std::to_string(std::abs(exponent));
    if (static_cast<int>(digits.size()) < minDigits) digits.insert(0, size_t(minDigits) - digits.size(), '0');
    return std::string("E") + (exponent < 0 ? "-" : plusSign ? "+" : "") + digits;
}

// d.ddd with exactly `precision` digits (ffExponent), or as many as needed (ffGeneral).
std::string ScientificText(const DecimalDigits& number, int precision, bool padDigits, int expDigits,
                           bool plusSign, char separator) {
    std::string digits = number.IsZero() ? std::string("0") : number.Digits;
    if (padDigits && static_cast<int>(digits.size()) < precision) digits.resize(size_t(precision), '0');
    std::string text(1, digits[0]);
    if (digits.size() > 1) {
        text += separator;
        text.append(digits, 1);
    }
    const int exponent = number.IsZero() ? 0 : number.Exponent - 1;
    return text + ExponentText(exponent, expDigits, plusSign);
}

std::string WithCurrency(const std::string& amount, bool negative, const TFormatSettings& fs) {
    const std::string& c = fs.CurrencyString;
    if (!negative) {
        switch (fs.CurrencyFormat) {
        case 1:
            return amount + c;
        case 2:
            return c + " " + amount;
        case 3:
            return amount + " " + c;
        default:
            return c + amount;
        }
    }
    switch (fs.NegCurrFormat) {
    case 1:
        return "-" + c + amount;
    case 2:
        return c + "-" + amount;
    case 3:
        return c + amount + "-";
    case 4:
        return "(" + amount + c + ")";
    case 5:
        return "-" + amount + c;
    case 6:
        return amount + "-" + c;
    case 7:
        return amount + c + "-";
    case 8:
        return "-" + amount + " " + c;
    case 9:
        return "-" + c + " " + amount;
    case 10:
        return amount + " " + c + "-";
    case 11:
        return c + " " + amount + "-";
    case 12:
        return c + " -" + amount;
    case 13:
        return amount + "- " + c;
    case 14:
        return "(" + c + " " + amount + ")";
    case 15:
        return "(" + amount + " " + c + ")";
    default:
        return "(" + c + amount + ")";
    }
}

// Formats decimal digits by the float formats; shared by doubles and currency.
std::string FormatDecimal(DecimalDigits number, TFloatFormat format, int precision, int digits,
                          const TFormatSettings& fs) {
    // 19 digits hold every currency value; a double has at most 17.
    precision = std::clamp(precision, 1, 19);
    const char separator = fs.DecimalSeparator;
    std::string text;
    switch (format) {
    case TFloatFormat::ffGeneral:
        RoundDigits(number, precision);
        if (number.IsZero()) return "0";
        if (number.Exponent > precision || number.Exponent < -3) {
            text = ScientificText(number, precision, false, std::clamp(digits, 0, 4), false, separator);
        } else {
            text = FixedText(number, std::max(static_cast<int>(number.Digits.size()) - number.Exponent, 0),
                             separator, 0);
        }
        break;
    case TFloatFormat::ffExponent:
        RoundDigits(number, precision);
        text = ScientificText(number, precision, true, std::clamp(digits, 0, 4), true, separator);
        break;
    case TFloatFormat::ffFixed:
    case TFloatFormat::ffNumber:
    case TFloatFormat::ffCurrency: {
        digits = std::clamp(digits, 0, 18);
        RoundDigits(number, std::min(precision, number.Exponent + digits));
        if (number.Exponent > precision) {
            // Too many whole digits for the precision: scientific notation.
            text = ScientificText(number, precision, true, 0, true, separator);
            break;
        }
        const char thousands = format == TFloatFormat::ffFixed ? '\0' : fs.ThousandSeparator;
        text = FixedText(number, digits, separator, thousands);
        if (format == TFloatFormat::ffCurrency)
            return WithCurrency(text, number.Negative && !number.IsZero(), fs);
        break;
    }
    }
    return number.Negative && !number.IsZero() ? "-" + text : text;
}

} // namespace

const TFormatSettings& InvariantFormatSettings() {
    static const TFormatSettings settings = [] {
        TFormatSettings invariant;
        invariant.ThousandSeparator = '\0'; // numbers of the system's own texts are never grouped
        return invariant;
    }();
    return settings;
}

std::string IntToStr(int64_t value) {
    char buffer[24];
    return std::string(buffer, std::to_chars(buffer, buffer + sizeof buffer, value).ptr);
}

std::string IntToHex(uint64_t value, int digits) {
    char buffer[24];
    std::string text(buffer, std::to_chars(buffer, buffer + sizeof buffer, value, 16).ptr);
    for (char& c : text)
        c = static_cast<char>(c >= 'a' ? c - 'a' + 'A' : c);
    if (static_cast<int>(text.size()) < digits) text.insert(0, size_t(digits) - text.size(), '0');
    return text;
}

bool TryStrToInt64(std::string_view text, int64_t& value) {
    ParsedInteger parsed;
    return ParseInteger(text, parsed) && FitInteger(parsed, 64, value);
}

bool TryStrToInt(std::string_view text, int32_t& value) {
    ParsedInteger parsed;
    int64_t wide = 0;
    if (!ParseInteger(text, parsed) || !FitInteger(parsed, 32, wide)) return false;
    value = static_cast<int32_t>(wide);
    return true;
}

int32_t StrToInt(std::string_view text) {
    int32_t value = 0;
    if (!TryStrToInt(text, value)) InvalidInteger(text);
    return value;
}

int64_t StrToInt64(std::string_view text) {
    int64_t value = 0;
    if (!TryStrToInt64(text, value)) InvalidInteger(text);
    return value;
}

int32_t StrToIntDef(std::string_view text, int32_t defaultValue) {
    int32_t value = 0;
    return TryStrToInt(text, value) ? value : defaultValue;
}

std::string FloatToStr(double value, const TFormatSettings& fs) {
    return FloatToStrF(value, TFloatFormat::ffGeneral, 15, 0, fs);
}

std::string FloatToStrF(double value, TFloatFormat format, int precision, int digits,
                        const TFormatSettings& fs) {
    if (std::isnan(value)) return "NAN";
    if (std::isinf(value)) return value < 0 ? "-INF" : "INF";
    return FormatDecimal(ShortestDigits(value), format, precision, digits, fs);
}

bool TryStrToFloat(std::string_view text, double& value, const TFormatSettings& fs) {
    std::string ascii;
    int decimalPower = 0;
    if (!NormalizeFloatText(TrimView(text), fs.DecimalSeparator, ascii, decimalPower)) return false;
    const char* end = ascii.data() + ascii.size();
    double result = 0;
    const auto [ptr, ec] = std::from_chars(ascii.data(), end, result);
    if (ptr != end) return false;
    if (ec == std::errc::result_out_of_range) {
        // Too small to hold is zero; too large is not a value.
        if (decimalPower > 0) return false;
        result = ascii.front() == '-' ? -0.0 : 0.0;
    } else if (ec != std::errc{}) {
        return false;
    }
    value = result;
    return true;
}

double StrToFloat(std::string_view text, const TFormatSettings& fs) {
    double value = 0;
    if (!TryStrToFloat(text, value, fs))
        throw EConvertError("'" + std::string(text) + "' is not a valid floating point value");
    return value;
}

std::string CurrToStr(Currency value, const TFormatSettings& fs) {
    return FormatDecimal(CurrencyDigits(value), TFloatFormat::ffGeneral, 19, 0, fs);
}

std::string Trim(std::string_view text) {
    return std::string(TrimView(text));
}

std::string TrimLeft(std::string_view text) {
    while (!text.empty() && IsBlank(text.front()))
        text.remove_prefix(1);
    return std::string(text);
}

std::string TrimRight(std::string_view text) {
    while (!text.empty() && IsBlank(text.back()))
        text.remove_suffix(1);
    return std::string(text);
}

} // namespace korvo

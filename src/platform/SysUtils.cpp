// Number and text routines of the run time. Number texts go through
// std::to_chars / std::from_chars and the digit strings of DecimalDigits, so
// nothing here depends on the process locale.
#include "platform/SysUtils.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <span>

#include "platform/CodePages.h"
#include "platform/DateTime.h"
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

// Digits with zeros put in front up to width.
std::string ZeroPadded(std::string digits, int width) {
    if (static_cast<int>(digits.size()) < width) digits.insert(0, size_t(width) - digits.size(), '0');
    return digits;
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
    return std::string("E") + (exponent < 0 ? "-" : plusSign ? "+" : "") +
           ZeroPadded(std::to_string(std::abs(exponent)), minDigits);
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

// The amount placed by the currency formats of fs: in the patterns "$" stands
// for the currency string and "1" for the amount.
std::string WithCurrency(const std::string& amount, bool negative, const TFormatSettings& fs) {
    static constexpr std::string_view Positive[] = {"$1", "1$", "$ 1", "1 $"};
    static constexpr std::string_view Negative[] = {"($1)", "-$1",  "$-1",   "$1-",  "(1$)", "-1$",
                                                    "1-$",  "1$-",  "-1 $",  "-$ 1", "1 $-", "$ 1-",
                                                    "$ -1", "1- $", "($ 1)", "(1 $)"};
    const std::string_view pattern = negative ? Negative[fs.NegCurrFormat % std::size(Negative)]
                                              : Positive[fs.CurrencyFormat % std::size(Positive)];
    std::string text;
    for (char c : pattern) {
        if (c == '$')
            text += fs.CurrencyString;
        else if (c == '1')
            text += amount;
        else
            text += c;
    }
    return text;
}

// Formats decimal digits by the float formats; shared by doubles and currency
// (whose 19 digits never near the largest double, so that rounding them as a
// double's is rounding them).
std::string FormatDecimal(DecimalDigits number, TFloatFormat format, int precision, int digits,
                          const TFormatSettings& fs) {
    // 19 digits hold every currency value; a double has at most 17.
    precision = std::clamp(precision, 1, 19);
    const char separator = fs.DecimalSeparator;
    std::string text;
    switch (format) {
    case TFloatFormat::ffGeneral:
        RoundDoubleDigits(number, precision);
        if (number.IsZero()) return "0";
        if (number.Exponent > precision || number.Exponent < -3) {
            text = ScientificText(number, precision, false, std::clamp(digits, 0, 4), false, separator);
        } else {
            text = FixedText(number, std::max(static_cast<int>(number.Digits.size()) - number.Exponent, 0),
                             separator, 0);
        }
        break;
    case TFloatFormat::ffExponent:
        RoundDoubleDigits(number, precision);
        text = ScientificText(number, precision, true, std::clamp(digits, 0, 4), true, separator);
        break;
    case TFloatFormat::ffFixed:
    case TFloatFormat::ffNumber:
    case TFloatFormat::ffCurrency: {
        digits = std::clamp(digits, 0, 18);
        RoundDoubleDigits(number, std::min(precision, number.Exponent + digits));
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

// ---- Format

// The first count characters of UTF-8 text.
std::string_view CharPrefix(std::string_view text, size_t count) noexcept {
    size_t end = 0;
    for (size_t chars = 0; end < text.size(); ++end) {
        if ((static_cast<unsigned char>(text[end]) & 0xC0) != 0x80 && chars++ == count) break;
    }
    return text.substr(0, end);
}

// Widths and precisions above this are taken for a broken format.
constexpr int MaxFormatWidth = 100000;

// Walks a Format text, directive by directive, taking the arguments in turn.
class FormatParser {
public:
    FormatParser(std::string_view format, std::span<const FormatArg> args, const TFormatSettings& fs)
        : format_(format), args_(args), fs_(fs) {}

    std::string Run() {
        std::string out;
        while (pos_ < format_.size()) {
            const size_t percent = format_.find('%', pos_);
            out.append(format_.substr(pos_, percent - pos_));
            if (percent == std::string_view::npos) break;
            pos_ = percent + 1;
            if (pos_ < format_.size() && format_[pos_] == '%') {
                out += '%';
                ++pos_;
                continue;
            }
            Directive(out);
        }
        return out;
    }

private:
    [[noreturn]] void Invalid() const {
        throw EConvertError("Format '" + std::string(format_) + "' invalid or incompatible with argument");
    }

    const FormatArg& TakeArg() {
        if (next_ >= args_.size())
            throw EConvertError("No argument for format '" + std::string(format_) + "'");
        return args_[next_++];
    }

    // Digits or "*" (taken from the arguments); false when neither is there.
    bool ReadNumber(int& value) {
        if (pos_ < format_.size() && format_[pos_] == '*') {
            ++pos_;
            const auto& arg = TakeArg().Get();
            const auto* number = std::get_if<int64_t>(&arg);
            if (!number || *number < -MaxFormatWidth || *number > MaxFormatWidth) Invalid();
            value = static_cast<int>(*number);
            return true;
        }
        const size_t start = pos_;
        while (pos_ < format_.size() && format_[pos_] >= '0' && format_[pos_] <= '9')
            ++pos_;
        if (pos_ == start) return false;
        const auto [ptr, ec] = std::from_chars(format_.data() + start, format_.data() + pos_, value);
        if (ec != std::errc{} || value > MaxFormatWidth) Invalid();
        return true;
    }

    // "%" [index ":"] ["-"] [width] ["." precision] type
    void Directive(std::string& out) {
        int number = 0;
        bool haveNumber = ReadNumber(number);
        if (haveNumber && pos_ < format_.size() && format_[pos_] == ':') {
            if (number < 0) Invalid();
            next_ = static_cast<size_t>(number);
            ++pos_;
            haveNumber = false;
        }
        bool left = false;
        if (!haveNumber && pos_ < format_.size() && format_[pos_] == '-') {
            left = true;
            ++pos_;
        }
        int width = 0;
        if (haveNumber)
            width = number;
        else
            ReadNumber(width);
        if (width < 0) { // a negative width from "*" justifies left
            left = true;
            width = -width;
        }
        int precision = -1;
        if (pos_ < format_.size() && format_[pos_] == '.') {
            ++pos_;
            if (!ReadNumber(precision)) Invalid();
        }
        if (pos_ >= format_.size()) Invalid();
        const char type = static_cast<char>(format_[pos_] | 0x20);
        ++pos_;
        const std::string text = Convert(type, TakeArg(), precision);
        const size_t chars = Utf8Length(text);
        const size_t pad = static_cast<size_t>(width) > chars ? static_cast<size_t>(width) - chars : 0;
        if (!left) out.append(pad, ' ');
        out += text;
        if (left) out.append(pad, ' ');
    }

    std::string Convert(char type, const FormatArg& arg, int precision) const {
        const auto& value = arg.Get();
        switch (type) {
        case 'd':
        case 'u':
        case 'x':
            return IntegerText(type, arg, precision);
        case 'e':
        case 'f':
        case 'g':
        case 'n':
        case 'm':
            return FloatText(type, value, precision);
        case 'p':
            if (const auto* pointer = std::get_if<const void*>(&value))
                return IntToHex(reinterpret_cast<uintptr_t>(*pointer), 16);
            Invalid();
        case 's':
            if (const auto* text = std::get_if<std::string_view>(&value))
                return std::string(precision >= 0 ? CharPrefix(*text, size_t(precision)) : *text);
            Invalid();
        default:
            Invalid();
        }
    }

    // "%d" signed, "%u" unsigned, "%x" hex; the precision is the least number of digits.
    std::string IntegerText(char type, const FormatArg& arg, int precision) const {
        bool negative = false;
        uint64_t magnitude = 0;
        if (const auto* s = std::get_if<int64_t>(&arg.Get())) {
            negative = *s < 0;
            magnitude = static_cast<uint64_t>(*s);
            if (negative && type == 'd') {
                magnitude = 0 - magnitude;
            } else if (negative) {
                // "%u" and "%x" show the two's complement in the argument's width.
                negative = false;
                if (arg.IsNarrow()) magnitude &= 0xFFFFFFFFu;
            }
        } else if (const auto* u = std::get_if<uint64_t>(&arg.Get())) {
            magnitude = *u;
        } else {
            Invalid();
        }
        std::string digits;
        if (type == 'x') {
            digits = IntToHex(magnitude, 0);
        } else {
            char buffer[24];
            digits.assign(buffer, std::to_chars(buffer, buffer + sizeof buffer, magnitude).ptr);
        }
        digits = ZeroPadded(std::move(digits), precision);
        return negative ? "-" + digits : digits;
    }

    std::string FloatText(char type, const FormatArg::Value& value, int precision) const {
        DecimalDigits number;
        if (const auto* d = std::get_if<double>(&value)) {
            if (!std::isfinite(*d)) return FloatToStrF(*d, TFloatFormat::ffGeneral, 15, 0, fs_);
            number = ShortestDigits(*d);
        } else if (const auto* c = std::get_if<Currency>(&value)) {
            number = CurrencyDigits(*c);
        } else {
            Invalid();
        }
        switch (type) {
        case 'e':
            return FormatDecimal(number, TFloatFormat::ffExponent, precision < 0 ? 15 : precision, 3, fs_);
        case 'g':
            return FormatDecimal(number, TFloatFormat::ffGeneral, precision < 0 ? 15 : precision, 0, fs_);
        case 'f':
            return FormatDecimal(number, TFloatFormat::ffFixed, 18, precision < 0 ? 2 : precision, fs_);
        case 'n':
            return FormatDecimal(number, TFloatFormat::ffNumber, 18, precision < 0 ? 2 : precision, fs_);
        default:
            return FormatDecimal(number, TFloatFormat::ffCurrency, 18,
                                 precision < 0 ? fs_.CurrencyDecimals : precision, fs_);
        }
    }

    std::string_view format_;
    std::span<const FormatArg> args_;
    const TFormatSettings& fs_;
    size_t pos_ = 0;
    size_t next_ = 0;
};

// ---- FormatDateTime

char UpperAscii(char c) noexcept {
    return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c;
}

bool StartsNoCase(std::string_view text, std::string_view prefix) {
    return text.size() >= prefix.size() && SameText(text.substr(0, prefix.size()), prefix);
}

std::string Padded(int value, int width) {
    return ZeroPadded(std::to_string(value), width);
}

// Hours count to 12 when an am/pm pattern follows before the next "h".
bool TwelveHourAhead(std::string_view rest) {
    char quote = 0;
    for (size_t i = 0; i < rest.size(); ++i) {
        const char c = rest[i];
        if (quote) {
            if (c == quote) quote = 0;
        } else if (c == '"' || c == '\'') {
            quote = c;
        } else if (c == 'h' || c == 'H') {
            return false;
        } else if (c == 'a' || c == 'A') {
            const auto tail = rest.substr(i);
            return StartsNoCase(tail, "am/pm") || StartsNoCase(tail, "a/p") || StartsNoCase(tail, "ampm");
        }
    }
    return false;
}

class DateTimeFormatter {
public:
    DateTimeFormatter(TDateTime value, const TFormatSettings& fs) : fs_(fs) {
        DecodeDateTime(value, date_, time_);
        dayOfWeek_ = DayOfWeek(value);
    }

    // Nested forms ("c", "ddddd", "t" ...) expand two levels deep at most.
    void Append(std::string& out, std::string_view format, int level = 0) const {
        if (level >= 2) return;
        if (format.empty()) format = "c";
        char lastToken = 0;
        size_t i = 0;
        while (i < format.size()) {
            const char starter = format[i];
            char token = UpperAscii(starter);
            if (token >= 'A' && token <= 'Z') {
                if (token == 'M' && lastToken == 'H') token = 'N';
                lastToken = token;
            }
            // A run of the same character counts as one pattern.
            size_t count = 1;
            while (i + count < format.size() && format[i + count] == starter)
                ++count;
            const auto run = [&] { i += count; };
            switch (token) {
            case 'Y':
                out += count <= 2 ? Padded(date_.Year % 100, 2) : Padded(date_.Year, 4);
                run();
                break;
            case 'M':
                if (count <= 2)
                    out += Padded(date_.Month, int(count));
                else
                    out += (count == 3 ? fs_.ShortMonthNames : fs_.LongMonthNames)[size_t(date_.Month) - 1];
                run();
                break;
            case 'D':
                if (count <= 2)
                    out += Padded(date_.Day, int(count));
                else if (count <= 4)
                    out += (count == 3 ? fs_.ShortDayNames : fs_.LongDayNames)[size_t(dayOfWeek_) - 1];
                else
                    Append(out, count == 5 ? fs_.ShortDateFormat : fs_.LongDateFormat, level + 1);
                run();
                break;
            case 'H': {
                int hour = time_.Hour;
                if (TwelveHourAhead(format.substr(i + count))) hour = hour % 12 == 0 ? 12 : hour % 12;
                out += Padded(hour, count == 1 ? 1 : 2);
                run();
                break;
            }
            case 'N':
                out += Padded(time_.Minute, count == 1 ? 1 : 2);
                run();
                break;
            case 'S':
                out += Padded(time_.Second, count == 1 ? 1 : 2);
                run();
                break;
            case 'Z':
                out += Padded(time_.Millisecond, count == 1 ? 1 : 3);
                run();
                break;
            case 'T':
                Append(out, count == 1 ? fs_.ShortTimeFormat : fs_.LongTimeFormat, level + 1);
                run();
                break;
            case 'C':
                Append(out, fs_.ShortDateFormat, level + 1);
                if (time_.Hour || time_.Minute || time_.Second) {
                    out += ' ';
                    Append(out, fs_.LongTimeFormat, level + 1);
                }
                run();
                break;
            case 'A':
                i += AmPm(out, format.substr(i));
                break;
            case '/':
                out += fs_.DateSeparator;
                ++i;
                break;
            case ':':
                out += fs_.TimeSeparator;
                ++i;
                break;
            case '"':
            case '\'': {
                const size_t close = format.find(starter, i + 1);
                out.append(format.substr(i + 1, close - i - 1));
                i = close == std::string_view::npos ? format.size() : close + 1;
                break;
            }
            default:
                out += starter;
                ++i;
                break;
            }
        }
    }

private:
    // "am/pm" and "a/p" copy their own letters for the half of the day;
    // "ampm" writes the settings' texts. Returns the characters used.
    size_t AmPm(std::string& out, std::string_view at) const {
        const bool pm = time_.Hour >= 12;
        if (StartsNoCase(at, "am/pm")) {
            out.append(at.substr(pm ? 3 : 0, 2));
            return 5;
        }
        if (StartsNoCase(at, "a/p")) {
            out += at[pm ? 2 : 0];
            return 3;
        }
        if (StartsNoCase(at, "ampm")) {
            out += pm ? fs_.TimePMString : fs_.TimeAMString;
            return 4;
        }
        out += at.front();
        return 1;
    }

    const TFormatSettings& fs_;
    DateParts date_;
    TimeParts time_;
    int dayOfWeek_ = 1;
};

// ---- user settings

TFormatSettings FormatSettingsFromEnvironment() {
    const char* locale = std::getenv("KORVO_LOCALE");
    const std::string_view name = locale ? locale : "";
    return name == "C" || name == "en" ? InvariantFormatSettings() : RussianFormatSettings();
}

// Read by every thread; replaced only at start-up or by tests.
TFormatSettings& UserSettingsSlot() {
    static TFormatSettings settings = FormatSettingsFromEnvironment();
    return settings;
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

TFormatSettings RussianFormatSettings() {
    TFormatSettings fs;
    fs.DecimalSeparator = ',';
    fs.ThousandSeparator = ' ';
    fs.DateSeparator = '.';
    fs.TimeSeparator = ':';
    fs.ListSeparator = ';';
    fs.CurrencyString = "р.";
    fs.CurrencyFormat = 3;
    fs.NegCurrFormat = 8;
    fs.CurrencyDecimals = 2;
    fs.ShortDateFormat = "dd.mm.yyyy";
    fs.LongDateFormat = "d mmmm yyyy 'г.'";
    fs.TimeAMString = "";
    fs.TimePMString = "";
    fs.ShortTimeFormat = "hh:nn";
    fs.LongTimeFormat = "hh:nn:ss";
    fs.ShortMonthNames = {"янв", "фев", "мар", "апр", "май", "июн", "июл", "авг", "сен", "окт", "ноя", "дек"};
    fs.LongMonthNames = {"Январь", "Февраль", "Март",     "Апрель",  "Май",    "Июнь",
                         "Июль",   "Август",  "Сентябрь", "Октябрь", "Ноябрь", "Декабрь"};
    fs.ShortDayNames = {"вс", "пн", "вт", "ср", "чт", "пт", "сб"};
    fs.LongDayNames = {"воскресенье", "понедельник", "вторник", "среда", "четверг", "пятница", "суббота"};
    return fs;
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
    return ZeroPadded(std::move(text), digits);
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

const TFormatSettings& UserFormatSettings() {
    return UserSettingsSlot();
}

void SetUserFormatSettings(const TFormatSettings& settings) {
    UserSettingsSlot() = settings;
}

std::string Format(std::string_view format, std::initializer_list<FormatArg> args,
                   const TFormatSettings& fs) {
    return FormatParser(format, std::span(args.begin(), args.size()), fs).Run();
}

std::string FormatDateTime(std::string_view format, TDateTime value, const TFormatSettings& fs) {
    std::string out;
    DateTimeFormatter(value, fs).Append(out, format);
    return out;
}

std::string DateToStr(TDateTime value, const TFormatSettings& fs) {
    return FormatDateTime(fs.ShortDateFormat, value, fs);
}

std::string TimeToStr(TDateTime value, const TFormatSettings& fs) {
    return FormatDateTime(fs.LongTimeFormat, value, fs);
}

std::string DateTimeToStr(TDateTime value, const TFormatSettings& fs) {
    return FormatDateTime("c", value, fs);
}

std::string StringReplaceAll(std::string_view text, std::string_view from, std::string_view to) {
    if (from.empty()) return std::string(text);
    std::string result;
    size_t pos = 0;
    for (size_t found; (found = text.find(from, pos)) != std::string_view::npos; pos = found + from.size()) {
        result.append(text.substr(pos, found - pos));
        result.append(to);
    }
    result.append(text.substr(pos));
    return result;
}

std::string QuotedStr(std::string_view text, char quote) {
    std::string result(1, quote);
    for (char c : text) {
        result += c;
        if (c == quote) result += quote;
    }
    result += quote;
    return result;
}

} // namespace korvo

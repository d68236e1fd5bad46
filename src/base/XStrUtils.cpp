// XStr writers and readers. Numbers go through the invariant routines of the
// run time (std::to_chars / std::from_chars underneath), never the process
// locale. Readers raise korvo::Exception with the messages below; a number,
// date or time part that cannot be read is reported inside the message of the
// value being read, followed by CR LF and "Ошибка: " with the cause.
#include "base/XStrUtils.h"

#include <algorithm>
#include <charconv>

#include "base/Base64.h"
#include "platform/DateTime.h"
#include "platform/Exceptions.h"
#include "platform/SysUtils.h"

namespace korvo {

namespace {

// The placeholders are filled from the list handed to Format: the text first, then the type code
// as int32_t. Reordering %s and %d here needs the same change at the throw in XStrToVariant.
constexpr std::string_view kStrToVariantError =
    "Невозможно сконвертировать строку \"%s\" в variant c типом \"%d\"";
constexpr std::string_view kVariantToStrError =
    "Невозможно сконвертировать variant с типом \"%d\" в XStr-строку";
constexpr std::string_view kBoolError =
    "Невозможно сконвертировать XStr-строку \"%s\" в логическое значение.";
constexpr std::string_view kDateError = "Невозможно сконвертировать XStr-строку \"%s\" в значение даты";
constexpr std::string_view kTimeError = "Невозможно сконвертировать XStr-строку \"%s\" в значение времени";
constexpr std::string_view kDateTimeError =
    "Невозможно сконвертировать XStr-строку \"%s\" в значение даты-времени.";
constexpr std::string_view kIntError = "Невозможно сконвертировать XStr-строку \"%s\" в целое значение.";
constexpr std::string_view kInt64Error =
    "Невозможно сконвертировать XStr-строку \"%s\" в 64-е целое значение.";
constexpr std::string_view kFloatError =
    "Невозможно сконвертировать XStr-строку \"%s\" в вещественное значение.";
constexpr std::string_view kCauseSeparator = "\r\nОшибка: ";

// The array flag joined with the element type; being a constant, it can stand as a case label
// beside the plain type codes in both dispatch switches.
constexpr TVarType kByteArray = varArray | varByte;

// Declared noreturn so that functions with a result, such as XStrToBoolVar, may end in this call
// without a return statement.
[[noreturn]] void Fail(std::string_view message, std::string_view text) {
    throw Exception(Format(message, {text}));
}

// The reader's message followed by the cause.
[[noreturn]] void FailWithCause(std::string_view message, std::string_view text,
                                const std::exception& cause) {
    // The cause is appended after Format has run, so a percent sign inside it is never taken for a
    // placeholder.
    throw Exception(Format(message, {text}) + std::string(kCauseSeparator) + cause.what());
}

[[noreturn]] void FailToWrite(const Variant& v) {
    throw Exception(Format(kVariantToStrError, {int32_t(v.Type())}));
}

// An empty text does not count as digits, which is what makes an empty part fail, as in "10::30".
// Only ASCII digits pass, whatever the locale.
bool IsDigits(std::string_view s) {
    return !s.empty() && std::all_of(s.begin(), s.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// The text quoted is the single number or part that failed; the calling reader catches this
// exception and wraps it in a message that names the whole value.
[[noreturn]] void InvalidInteger(std::string_view s) {
    throw EConvertError("'" + std::string(s) + "' is not a valid integer value");
}

// A decimal integer with an optional sign and nothing else; raises
// EConvertError when the text is not one or does not fit T.
template <class T> T ReadDecimal(std::string_view s) {
    // Checking the digits behind at most one sign refuses "+-5", blanks and a lone "-" before
    // from_chars sees them.
    const bool hasSign = !s.empty() && (s.front() == '+' || s.front() == '-');
    if (!IsDigits(s.substr(hasSign ? 1 : 0))) InvalidInteger(s);
    // from_chars accepts a leading "-" but not "+", so only the plus is removed: "+5" is parsed as
    // "5", "-5" as it is. The front() call relies on the check above having refused an empty text.
    const std::string_view digits = s.front() == '+' ? s.substr(1) : s;
    T value{};
    const auto [ptr, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
    // Catches overflow of T: "3000000000" consists of digits but is out of range for int32_t.
    if (ec != std::errc{} || ptr != digits.data() + digits.size()) InvalidInteger(s);
    return value;
}

// A date or time part: digits only.
int ReadPart(std::string_view s) {
    // ReadDecimal alone would accept a sign, so "+5" as a month has to be refused here.
    if (!IsDigits(s)) InvalidInteger(s);
    return ReadDecimal<int>(s);
}

// The digits after the seconds' point as milliseconds: "5" is 500, "05" is
// 50, digits past the third are cut off.
int ReadMilliseconds(std::string_view fraction) {
    // A point with nothing behind it counts as zero milliseconds, so "10:00:05." reads like
    // "10:00:05".
    if (fraction.empty()) return 0;
    // The whole fraction is checked before it is cut, so "123x" fails even though its first three
    // characters are digits.
    if (!IsDigits(fraction)) InvalidInteger(fraction);
    std::string ms(fraction.substr(0, 3));
    // Zeros are added on the right because the digits are decimal places: "5" becomes "500", while
    // "1239" was already cut to "123" without rounding.
    ms.resize(3, '0');
    return ReadDecimal<int>(ms);
}

// Appends separator (when not empty) and the padded number; texts are built
// by appending only.
void AppendNumber(std::string& text, std::string_view separator, int value, int width,
                  bool forceSign = false) {
    text += separator;
    text += IntToZeroPaddedStr(value, width, forceSign);
}

std::string DateText(const DateParts& date) {
    std::string text;
    AppendNumber(text, "", date.Year, 4);
    AppendNumber(text, "-", date.Month, 2);
    AppendNumber(text, "-", date.Day, 2);
    return text;
}

std::string TimeText(const TimeParts& time, bool withMs, int zoneHours, int zoneMinutes) {
    std::string text;
    AppendNumber(text, "", time.Hour, 2);
    AppendNumber(text, ":", time.Minute, 2);
    AppendNumber(text, ":", time.Second, 2);
    // Padding to three digits keeps the value readable as a fraction: 5 ms is written ".005",
    // which ReadMilliseconds turns back into 5.
    if (withMs && time.Millisecond != 0) AppendNumber(text, ".", time.Millisecond, 3);
    // XStrNoZone is 25, just outside this range, so the default arguments of the writers end the
    // text after the time.
    if (zoneHours >= -24 && zoneHours <= 24) {
        if (zoneHours == 0 && zoneMinutes == 0) {
            text += "Z";
        } else {
            // The width of 3 includes the sign, so 3 gives "+03" and -5 gives "-05". The sign of
            // the zone is carried by the hours alone: -5 and 30 give "-05:30".
            AppendNumber(text, "", zoneHours, 3, true);
            AppendNumber(text, ":", zoneMinutes, 2);
        }
    }
    return text;
}

// YYYY-MM-DD or DD.MM.YYYY.
TDateTime ReadDate(std::string_view s) {
    // A single "-" anywhere selects the year-first form; otherwise the text is split at points and
    // read day first. The month is the middle part in both forms.
    const bool iso = s.find('-') != std::string_view::npos;
    const std::vector<std::string> parts = SplitAtChar(s, iso ? '-' : '.');
    if (parts.size() != 3) Fail(kDateError, s);
    try {
        const std::string& year = parts[iso ? 0 : 2];
        const std::string& day = parts[iso ? 2 : 0];
        // C++ leaves the evaluation order of arguments open, so when several parts are bad, the
        // cause may name any one of them.
        return EncodeDate(ReadPart(year), ReadPart(parts[1]), ReadPart(day));
    } catch (const EConvertError& e) {
        // Only EConvertError is wrapped in the date message; exceptions of other types pass
        // through unchanged.
        FailWithCause(kDateError, s, e);
    }
}

// hh:mm[:ss[.fff]] with minParts..maxParts parts; failures name outer, the
// text given to the time reader.
TDateTime ParseXStrTime(std::string_view t, size_t minParts, size_t maxParts, std::string_view outer) {
    // ReadTimeZone calls this with 2..2 parts for a zone and 3..3 for the time itself, so a time
    // without seconds, such as "10:30", is refused there.
    const std::vector<std::string> parts = SplitAtChar(t, ':');
    if (parts.size() < minParts || parts.size() > maxParts) Fail(kTimeError, outer);
    try {
        int seconds = 0, milliseconds = 0;
        if (parts.size() == 3) {
            const std::string_view last = parts[2];
            const size_t point = last.find('.');
            // Without a point, substr gets npos as its length and takes the whole part. "05.5"
            // gives 5 seconds here and 500 milliseconds below.
            seconds = ReadPart(last.substr(0, point));
            if (point != std::string_view::npos) milliseconds = ReadMilliseconds(last.substr(point + 1));
        }
        return EncodeTime(ReadPart(parts[0]), ReadPart(parts[1]), seconds, milliseconds);
    } catch (const EConvertError& e) {
        FailWithCause(kTimeError, outer, e);
    }
}

// A time with an optional zone suffix; zone is set only on success.
TDateTime ReadTimeZone(std::string_view s, double& zone) {
    double found = XStrNoZoneValue;
    std::string_view time = s;
    // The time before the zone contains neither sign, so the first "+" or "-" found marks where
    // the zone starts.
    if (const size_t plus = s.find('+'); plus != std::string_view::npos) {
        time = s.substr(0, plus);
        // The zone is parsed like a time and so becomes a day fraction: "+03:00" gives 3/24 =
        // 0.125. Passing s as the outer text makes an error quote the time together with its zone.
        found = ParseXStrTime(s.substr(plus + 1), 2, 2, s);
    } else if (const size_t minus = s.find('-'); minus != std::string_view::npos) {
        time = s.substr(0, minus);
        found = -ParseXStrTime(s.substr(minus + 1), 2, 2, s);
    } else if (!s.empty() && s.back() == 'Z') {
        time = s.substr(0, s.size() - 1);
        found = 0.0;
    }
    // The zone is not added to the result: "10:00:00+03:00" still gives 10:00. The caller's zone
    // is assigned only afterwards, so a bad time leaves it untouched.
    const TDateTime result = ParseXStrTime(time, 3, 3, s);
    zone = found;
    return result;
}

} // namespace

// ---- writers

std::string VariantToXStr(const Variant& v) {
    // Picks the writer by type code and uses its default arguments: booleans come out as "1" or
    // "0", and dates with neither milliseconds nor zone. A caller who needs those must call the
    // specific writer.
    switch (v.Type()) {
    case varEmpty:
    case varNull:
        return std::string(XStrNull);
    case varSmallint:
    case varInteger:
    case varError:
    case varShortInt:
    case varByte:
    case varWord:
    case varLongWord:
        return IntVarToXStr(v);
    case varSingle:
    case varDouble:
        return FloatVarToXStr(v);
    case varCurrency:
        return CurrencyVarToXStr(v);
    case varDate:
        return DateTimeToXStr(v);
    case varOleStr:
    case varStrArg:
    case varString:
        return StrVarToXStr(v);
    case varBoolean:
        return BoolToXStr(v);
    case varInt64:
        return Int64VarToXStr(v);
    case kByteArray:
        return ByteArrayVarToXStr(v);
    default:
        FailToWrite(v);
    }
}

// The text goes out unescaped. An empty string stays "" and is thus distinct from a null value.
std::string StrVarToXStr(const Variant& v) {
    return v.IsEmptyOrNull() ? std::string(XStrNull) : v.AsString();
}

std::string BoolToXStr(const Variant& v, bool asWords) {
    if (v.IsEmptyOrNull()) return std::string(XStrNull);
    const bool value = v.AsBoolean();
    if (asWords) return value ? "true" : "false";
    return value ? "1" : "0";
}

// Every integer code fits 64 bits, so one routine serves both widths.
std::string IntVarToXStr(const Variant& v) {
    // Reading through 64 bits keeps a varLongWord above the signed 32-bit range positive, for
    // example 4000000000.
    return v.IsEmptyOrNull() ? std::string(XStrNull) : IntToStr(v.AsInt64());
}

std::string Int64VarToXStr(const Variant& v) {
    return IntVarToXStr(v);
}

std::string FloatVarToXStr(const Variant& v) {
    return v.IsEmptyOrNull() ? std::string(XStrNull) : FloatToStr(v.AsDouble(), InvariantFormatSettings());
}

std::string CurrencyVarToXStr(const Variant& v) {
    return v.IsEmptyOrNull() ? std::string(XStrNull) : CurrToStr(v.AsCurrency(), InvariantFormatSettings());
}

std::string DateToXStr(const Variant& v) {
    // Only the date is written; the time of day in the value is dropped.
    return v.IsEmptyOrNull() ? std::string(XStrNull) : DateText(DecodeDate(v.AsDate()));
}

std::string TimeToXStr(const Variant& v, bool withMs, int zoneHours, int zoneMinutes) {
    if (v.IsEmptyOrNull()) return std::string(XStrNull);
    return TimeText(DecodeTime(v.AsDate()), withMs, zoneHours, zoneMinutes);
}

std::string DateTimeToXStr(const Variant& v, bool withMs, int zoneHours, int zoneMinutes) {
    if (v.IsEmptyOrNull()) return std::string(XStrNull);
    // One decoding for both parts, so that a time rounded up to midnight moves the date too.
    DateParts date;
    TimeParts time;
    DecodeDateTime(v.AsDate(), date, time);
    return DateText(date) + "T" + TimeText(time, withMs, zoneHours, zoneMinutes);
}

std::string ByteArrayVarToXStr(const Variant& v) {
    if (v.IsEmptyOrNull()) return std::string(XStrNull);
    // VariantToXStr has already matched the type, but a direct caller may pass anything, and the
    // number of dimensions is tested only here.
    if (v.Type() != kByteArray || v.DimCount() != 1) FailToWrite(v);
    return Base64Encode(v.Bytes());
}

// ---- readers

Variant XStrToVariant(std::string_view s, TVarType varType) {
    // Tested before the type code, so the null text gives a null variant even for a code that
    // would otherwise raise.
    if (s == XStrNull) return Variant::Null();
    switch (varType) {
    case varSmallint:
    case varInteger:
    case varError:
    case varShortInt:
    case varByte:
    case varWord:
    case varLongWord:
        // The value is checked against the int32_t range and not narrowed to the requested code:
        // "300" requested as varByte comes back as 300.
        return XStrToIntVar(s);
    case varSingle:
    case varDouble:
        // The reader yields a double, so a varSingle request needs this conversion; a null passes
        // through it unchanged.
        return VarAsTypeOrNull(XStrToFloatVar(s), varType);
    case varCurrency:
        return XStrToCurrencyVar(s);
    case varDate:
        return XStrToDateTime(s);
    case varOleStr:
    case varStrArg:
    case varString:
        return XStrToStrVar(s);
    case varBoolean:
        return XStrToBoolVar(s);
    case varInt64:
        return XStrToInt64Var(s);
    case kByteArray:
        return XStrToByteArrayVar(s);
    default:
        throw Exception(Format(kStrToVariantError, {s, int32_t(varType)}));
    }
}

Variant XStrToStrVar(std::string_view s) {
    return s == XStrNull ? Variant::Null() : Variant(s);
}

std::string XStrToStrDef(std::string_view s, std::string_view defaultValue) {
    // The default replaces only the null text. An empty text is returned as it is, unlike in
    // XStrToBoolDef.
    return std::string(s == XStrNull ? defaultValue : s);
}

Variant XStrToBoolVar(std::string_view s) {
    if (s == XStrNull) return Variant::Null();
    // Only the characters of s are lowered, so word must be given in lower case. Comparing with
    // both end iterators makes texts of different length unequal: "tru" does not match.
    const auto equalsWord = [s](std::string_view word) {
        return std::equal(s.begin(), s.end(), word.begin(), word.end(),
                          [](char a, char b) { return (a >= 'A' && a <= 'Z' ? a - 'A' + 'a' : a) == b; });
    };
    if (s == "1" || equalsWord("true")) return Variant(true);
    if (s == "0" || equalsWord("false")) return Variant(false);
    Fail(kBoolError, s);
}

bool XStrToBoolDef(std::string_view s, bool defaultValue) {
    // An empty text is an absent value, as "{{null}}" is.
    return s.empty() || s == XStrNull ? defaultValue : XStrToBoolVar(s).AsBoolean();
}

Variant XStrToIntVar(std::string_view s) {
    if (s == XStrNull) return Variant::Null();
    try {
        return Variant(ReadDecimal<int32_t>(s));
    } catch (const EConvertError& e) {
        FailWithCause(kIntError, s, e);
    }
}

int32_t XStrToIntDef(std::string_view s, int32_t defaultValue) {
    // An empty text is not replaced by the default here; it reaches the integer reader and raises.
    return s == XStrNull ? defaultValue : XStrToIntVar(s).AsInteger();
}

Variant XStrToInt64Var(std::string_view s) {
    if (s == XStrNull) return Variant::Null();
    try {
        return Variant(ReadDecimal<int64_t>(s));
    } catch (const EConvertError& e) {
        FailWithCause(kInt64Error, s, e);
    }
}

Variant XStrToFloatVar(std::string_view s) {
    if (s == XStrNull) return Variant::Null();
    try {
        return Variant(StrToFloat(s, InvariantFormatSettings()));
    } catch (const EConvertError& e) {
        FailWithCause(kFloatError, s, e);
    }
}

Variant XStrToCurrencyVar(std::string_view s) {
    // The amount is read as a double first, so a bad text is reported with the message for floats.
    return VarAsTypeOrNull(XStrToFloatVar(s), varCurrency);
}

Variant XStrToDateVar(std::string_view s) {
    return s == XStrNull ? Variant::Null() : Variant::FromDate(ReadDate(s));
}

Variant XStrToTimeZone(std::string_view s, double& zone) {
    // For the null text zone is not written, so the caller has to initialise it beforehand, as
    // XStrToDateTime does.
    return s == XStrNull ? Variant::Null() : Variant::FromDate(ReadTimeZone(s, zone));
}

Variant XStrToDateTimeZone(std::string_view s, double& zone) {
    if (s == XStrNull) return Variant::Null();
    const bool hasT = s.find('T') != std::string_view::npos;
    // With a "T" in the text, blanks no longer separate and stay inside the parts, where the digit
    // checks refuse them.
    const std::vector<std::string> parts = SplitAtChar(s, hasT ? 'T' : ' ');
    double found = XStrNoZoneValue;
    TDateTime result = 0;
    if (parts.size() == 2) {
        const TDateTime date = ReadDate(parts[0]);
        // A bad part is reported by the date or time reader with its own message, quoting only
        // that part.
        result = CombineDateTime(ReadTimeZone(parts[1], found), date);
    } else if (parts.size() == 1 && parts[0].find(':') != std::string::npos) {
        result = ReadTimeZone(parts[0], found);
    } else if (parts.size() == 1) {
        result = ReadDate(parts[0]);
    } else {
        // Reached with three or more parts, and also with an empty text, for which SplitAtChar
        // returns no parts.
        Fail(kDateTimeError, s);
    }
    // Assigned after all parsing has succeeded; a date alone reports XStrNoZoneValue.
    zone = found;
    return Variant::FromDate(result);
}

Variant XStrToDateTime(std::string_view s) {
    double zone = XStrNoZoneValue;
    return XStrToDateTimeZone(s, zone);
}

Variant XStrToByteArrayVar(std::string_view s) {
    if (s == XStrNull) return Variant::Null();
    std::vector<uint8_t> bytes;
    if (!TryBase64Decode(s, bytes)) throw EConvertError("Invalid base64 text");
    return Variant::CreateByteArray(bytes);
}

// ---- helpers

TDateTime CombineDateTime(TDateTime time, TDateTime date) {
    // In a negative TDateTime the fraction still counts forward from midnight, so day -1 at 06:00
    // is -1.25, not -0.75.
    return date >= 0 ? date + time : date - time;
}

Variant VarAsTypeOrNull(const Variant& v, TVarType varType) {
    return v.IsNull() ? v : VarAsType(v, varType);
}

std::vector<std::string> SplitAtChar(std::string_view s, char ch) {
    std::vector<std::string> parts;
    size_t start = 0;
    while (start < s.size()) {
        // Without a further separator find returns npos, and min turns that into the end of the
        // text. The next start then lies past the end and stops the loop: "a,,b," gives "a", ""
        // and "b".
        const size_t end = std::min(s.find(ch, start), s.size());
        parts.emplace_back(s.substr(start, end - start));
        start = end + 1;
    }
    return parts;
}

std::string IntToZeroPaddedStr(int64_t value, int width, bool forceSign) {
    // Negating as unsigned avoids the overflow that the smallest int64_t would cause; its
    // magnitude is 9223372036854775808.
    const uint64_t magnitude = value < 0 ? 0 - static_cast<uint64_t>(value) : static_cast<uint64_t>(value);
    char buffer[24];
    // to_chars writes no terminating zero, so the string is bounded by the returned pointer. 24
    // characters are enough for the 20 digits of the largest uint64_t.
    const std::string digits(buffer, std::to_chars(buffer, buffer + sizeof buffer, magnitude).ptr);
    std::string text = value < 0 ? "-" : (forceSign && width > 0 ? "+" : "");
    // The sign uses up one place of the width: -5 with width 3 needs one zero and gives "-05". A
    // number longer than the width makes this negative and is written in full.
    const int zeros = width - static_cast<int>(text.size() + digits.size());
    text.append(static_cast<size_t>(std::max(zeros, 0)), '0');
    text += digits;
    return text;
}

} // namespace korvo

// Number and text routines of the run time: integer and float texts, Format,
// date-time formatting, and the format settings records. Texts of the system's
// own files use InvariantFormatSettings ("." decimal point); texts shown to
// users and log lines use UserFormatSettings.
#pragma once

#include <array>
#include <cstdint>
#include <initializer_list>
#include <string>
#include <string_view>
#include <variant>

#include "platform/Variant.h"

namespace korvo {

struct TFormatSettings {
    char DecimalSeparator = '.';
    char ThousandSeparator = ',';
    char DateSeparator = '/';
    char TimeSeparator = ':';
    char ListSeparator = ',';
    std::string CurrencyString = "$";
    uint8_t CurrencyFormat = 0;
    uint8_t NegCurrFormat = 0;
    uint8_t CurrencyDecimals = 2;
    std::string ShortDateFormat = "m/d/yy";
    std::string LongDateFormat = "mmmm d, yyyy";
    std::string TimeAMString = "AM";
    std::string TimePMString = "PM";
    std::string ShortTimeFormat = "hh:mm AMPM";
    std::string LongTimeFormat = "hh:mm:ss AMPM";
    std::array<std::string, 12> ShortMonthNames{"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                                "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
    std::array<std::string, 12> LongMonthNames{"January", "February", "March",     "April",   "May",      "June",
                                               "July",    "August",   "September", "October", "November", "December"};
    std::array<std::string, 7> ShortDayNames{"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
    std::array<std::string, 7> LongDayNames{"Sunday",   "Monday", "Tuesday", "Wednesday",
                                            "Thursday", "Friday", "Saturday"};
    uint16_t TwoDigitYearCenturyWindow = 50;
};

// The fixed record of the system's own texts: the defaults above, but with no
// thousands separator ('\0' means none).
const TFormatSettings& InvariantFormatSettings();
// The Russian regional forms (decimal ",", "dd.mm.yyyy", "hh:nn:ss", Russian
// month and day names).
TFormatSettings RussianFormatSettings();
// The user's regional forms: Russian defaults (decimal ",", "dd.mm.yyyy",
// "hh:nn:ss"), changed from the environment variable KORVO_LOCALE ("C" or
// "en" gives the invariant forms) when set. Tests replace it with SetUserFormatSettings.
const TFormatSettings& UserFormatSettings();
void SetUserFormatSettings(const TFormatSettings& settings);

// Integer texts. StrToInt accepts optional blanks around, a sign, decimal
// digits or hex with "$" / "0x"; failures raise EConvertError
// "'<text>' is not a valid integer value". Decimal texts must fit the type;
// hex texts may use all of its bits ("$FFFFFFFF" is -1 for StrToInt).
std::string IntToStr(int64_t value);
std::string IntToHex(uint64_t value, int digits);
// The value of each character as a hex digit, -1 for none.
inline constexpr std::array<int8_t, 256> HexCharValues = [] {
    std::array<int8_t, 256> values{};
    values.fill(-1);
    for (int i = 0; i < 10; ++i) values[size_t('0' + i)] = int8_t(i);
    for (int i = 0; i < 6; ++i) values[size_t('A' + i)] = values[size_t('a' + i)] = int8_t(10 + i);
    return values;
}();
// 0..15 for '0'-'9', 'A'-'F' and 'a'-'f'; -1 for any other character.
constexpr int HexCharValue(char c) noexcept {
    return HexCharValues[static_cast<unsigned char>(c)];
}
int32_t StrToInt(std::string_view text);
int64_t StrToInt64(std::string_view text);
bool TryStrToInt(std::string_view text, int32_t& value);
bool TryStrToInt64(std::string_view text, int64_t& value);
int32_t StrToIntDef(std::string_view text, int32_t defaultValue);

// Float texts. FloatToStr is the general format with 15 significant digits
// (0.1, 123.25, 1E15, 1E20, 1.5E-7). StrToFloat accepts the settings' decimal
// separator and an exponent; failures raise EConvertError
// "'<text>' is not a valid floating point value".
std::string FloatToStr(double value, const TFormatSettings& fs = InvariantFormatSettings());
enum class TFloatFormat { ffGeneral, ffExponent, ffFixed, ffNumber, ffCurrency };
std::string FloatToStrF(double value, TFloatFormat format, int precision, int digits,
                        const TFormatSettings& fs = InvariantFormatSettings());
double StrToFloat(std::string_view text, const TFormatSettings& fs = InvariantFormatSettings());
bool TryStrToFloat(std::string_view text, double& value, const TFormatSettings& fs = InvariantFormatSettings());
std::string CurrToStr(Currency value, const TFormatSettings& fs = InvariantFormatSettings());

// One argument of Format.
class FormatArg {
public:
    FormatArg(int32_t v) : value_(int64_t(v)), narrow_(true) {}
    FormatArg(uint32_t v) : value_(int64_t(v)), narrow_(true) {}
    FormatArg(int64_t v) : value_(v) {}
    FormatArg(uint64_t v) : value_(v) {}
    FormatArg(long long v) : value_(int64_t(v)) {}
    FormatArg(unsigned long long v) : value_(uint64_t(v)) {}
    FormatArg(double v) : value_(v) {}
    FormatArg(Currency v) : value_(v) {}
    FormatArg(const char* v) : value_(std::string_view(v ? v : "")) {}
    FormatArg(std::string_view v) : value_(v) {}
    FormatArg(const std::string& v) : value_(std::string_view(v)) {}
    FormatArg(const void* v) : value_(v) {}

    using Value = std::variant<int64_t, uint64_t, double, Currency, std::string_view, const void*>;
    const Value& Get() const { return value_; }
    // A 32-bit argument: "%x" and "%u" show a negative one in 32 bits.
    bool IsNarrow() const { return narrow_; }

private:
    Value value_;
    bool narrow_ = false;
};

// The platform's Format: "%" [index ":"] ["-"] [width] ["." precision] type,
// types d u e f g n m p s x (upper or lower case), "*" for width or precision
// taken from the arguments, "%%" for a percent sign. Strings are UTF-8 and
// widths count characters. A directive that does not fit its argument raises
// EConvertError "Format '<fmt>' invalid or incompatible with argument".
std::string Format(std::string_view format, std::initializer_list<FormatArg> args,
                   const TFormatSettings& fs = InvariantFormatSettings());

// Date-time formatting with the platform's patterns (d dd ddd dddd m mm mmm mmmm
// yy yyyy h hh n nn s ss z zzz t tt c ddddd am/pm ampm "/" ":" and quoted text;
// "m" right after "h" means minutes). An empty format is "c".
std::string FormatDateTime(std::string_view format, TDateTime value,
                           const TFormatSettings& fs = UserFormatSettings());
std::string DateToStr(TDateTime value, const TFormatSettings& fs = UserFormatSettings());
std::string TimeToStr(TDateTime value, const TFormatSettings& fs = UserFormatSettings());
std::string DateTimeToStr(TDateTime value, const TFormatSettings& fs = UserFormatSettings());

// Text helpers on UTF-8 strings.
std::string Trim(std::string_view text);      // drops characters <= ' ' at both ends
std::string TrimLeft(std::string_view text);
std::string TrimRight(std::string_view text);
std::string StringReplaceAll(std::string_view text, std::string_view from, std::string_view to);
std::string QuotedStr(std::string_view text, char quote = '\'');

} // namespace korvo

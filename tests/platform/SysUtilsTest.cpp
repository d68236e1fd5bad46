/*
 * Checks the conversions between text and integers, floating point numbers, currency and dates,
 * along with Format and the small string helpers. Most tests walk a table of input and expected
 * text, so a new case is usually one more row; tables of refused inputs sit beside them and expect
 * an exception or a false result. Functions that depend on locale are given a TFormatSettings, so
 * their expectations do not depend on the machine. The user settings are the exception: they are
 * shared by the process, and the test that replaces them puts the saved copy back.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <limits>

#include "platform/DateTime.h"
#include "platform/Exceptions.h"
#include "platform/SysUtils.h"

namespace korvo {
namespace {

TEST(SysUtils, IntegerTexts) {
    EXPECT_EQ(IntToStr(0), "0");
    EXPECT_EQ(IntToStr(-42), "-42");
    EXPECT_EQ(IntToStr(INT64_MIN), "-9223372036854775808");
    EXPECT_EQ(IntToHex(255, 4), "00FF");
    // The second argument is a minimum width, not a limit: 255 is padded to 00FF, while six
    // significant digits stay whole when 2 are asked for.
    EXPECT_EQ(IntToHex(0xABCDEF, 2), "ABCDEF");
    // Runs through the whole byte range, because bytes from 128 up become negative where char is
    // signed and must still give -1 instead of reaching a table or range by mistake.
    for (int c = 0; c < 256; ++c) {
        const char ch = char(c);
        const int expected = ch >= '0' && ch <= '9'   ? ch - '0'
                             : ch >= 'A' && ch <= 'F' ? ch - 'A' + 10
                             : ch >= 'a' && ch <= 'f' ? ch - 'a' + 10
                                                      : -1;
        EXPECT_EQ(HexCharValue(ch), expected) << c;
    }
    // static_assert also proves that HexCharValue can be evaluated at compile time.
    static_assert(HexCharValue('f') == 15 && HexCharValue('G') == -1);

    // Blanks around the number, a leading sign, leading zeros and the hex prefixes $ and 0x are
    // accepted. Hex digits may fill the 32 bits, so $FFFFFFFF is read as the bit pattern of -1,
    // whereas decimal 2147483648 is refused below.
    const std::pair<const char*, int32_t> valid[] = {
        {"0", 0},    {"-17", -17},  {" +8 ", 8},   {"2147483647", 2147483647}, {"-2147483648", INT32_MIN},
        {"$1F", 31}, {"0xff", 255}, {"-$10", -16}, {"$FFFFFFFF", -1},          {"007", 7},
    };
    for (const auto& [text, value] : valid)
        EXPECT_EQ(StrToInt(text), value) << text;
    // Hex input wider than 32 bits, a prefix without digits, a double sign and a blank between
    // digits are errors too, not partly read numbers.
    const char* invalid[] = {"",  " ",          "abc", "1.5", "2147483648", "-2147483649",
                             "$", "$1FFFFFFFF", "1 2", "--1", "0x"};
    for (const char* text : invalid) {
        int32_t value = 0;
        EXPECT_FALSE(TryStrToInt(text, value)) << text;
        // -5 is not the value of a listed text, so getting it back shows that the default was
        // used.
        EXPECT_EQ(StrToIntDef(text, -5), -5);
    }
    try {
        StrToInt("abc");
        FAIL();
    } catch (const EConvertError& e) {
        EXPECT_EQ(e.Message(), "'abc' is not a valid integer value");
    }
    EXPECT_EQ(StrToInt64("-9223372036854775808"), INT64_MIN);
    // The 64-bit reader follows the same rule at its own width: sixteen F digits are -1, but the
    // decimal text one above INT64_MAX throws.
    EXPECT_EQ(StrToInt64("$FFFFFFFFFFFFFFFF"), -1);
    EXPECT_EQ(StrToInt64("4294967296"), 4294967296);
    EXPECT_THROW(StrToInt64("9223372036854775808"), EConvertError);
}

TEST(SysUtils, FloatToStrGeneral15Digits) {
    // Values are rounded to 15 significant digits, which is why 0.1 + 0.2 prints as 0.3. Plain
    // notation reaches from 0.0001 up to 999999999999999; 0.00001 and 1E15 fall outside and take
    // an exponent without a plus sign or padding. Negative zero loses its sign.
    const std::pair<double, const char*> cases[] = {
        {0.1, "0.1"},
        {123.25, "123.25"},
        {0.0001, "0.0001"},
        {1e15, "1E15"},
        {1e20, "1E20"},
        {1.5e-7, "1.5E-7"},
        {-0.5, "-0.5"},
        {0.0, "0"},
        {-0.0, "0"},
        {0.00001, "1E-5"},
        {999999999999999.0, "999999999999999"},
        {0.1 + 0.2, "0.3"},
        {1.0 / 3, "0.333333333333333"},
        {2.0 / 3, "0.666666666666667"},
        {123456789012345678.0, "1.23456789012346E17"},
        {-1e-300, "-1E-300"},
        {5e-324, "5E-324"},
        {std::numeric_limits<double>::infinity(), "INF"},
        {std::nan(""), "NAN"},
    };
    for (const auto& [value, text] : cases)
        EXPECT_EQ(FloatToStr(value), text) << text;
    TFormatSettings comma;
    comma.DecimalSeparator = ',';
    EXPECT_EQ(FloatToStr(-2.5, comma), "-2,5");
}

TEST(SysUtils, FloatToStrFFormats) {
    using enum TFloatFormat;
    // Precision counts significant digits. Digits is the number of decimals for the fixed, number
    // and currency forms, but the least number of exponent digits for ffExponent and ffGeneral: 3
    // gives E-003, 0 gives E+0.
    struct Case {
        double Value;
        TFloatFormat Format;
        int Precision, Digits;
        const char* Text;
    };
    // Ties go away from zero, so 0.125 gives 0.13. The rounding works on the decimal digits: the
    // double nearest to 2.675 lies slightly below it, yet the result is 2.68. A result that rounds
    // to zero drops its minus sign, and 1e20, too long for 15 digits, falls back from fixed to
    // exponent form.
    const Case cases[] = {
        {1234.5, ffExponent, 4, 2, "1.235E+03"},
        {0.0, ffExponent, 3, 0, "0.00E+0"},
        {-0.00125, ffExponent, 2, 3, "-1.3E-003"},
        {3.14159, ffFixed, 15, 2, "3.14"},
        {2.675, ffFixed, 15, 2, "2.68"},
        {0.125, ffFixed, 15, 2, "0.13"},
        {-0.001, ffFixed, 15, 2, "0.00"},
        {9.999, ffFixed, 15, 2, "10.00"},
        {3.14159, ffFixed, 3, 5, "3.14000"},
        {1e20, ffFixed, 15, 2, "1.00000000000000E+20"},
        {1234567.891, ffNumber, 15, 2, "1,234,567.89"},
        {-999.5, ffNumber, 15, 0, "-1,000"},
        {1234.5, ffCurrency, 15, 2, "$1,234.50"},
        {-1234.5, ffCurrency, 15, 2, "($1,234.50)"},
        {1e-5, ffGeneral, 15, 2, "1E-05"},
    };
    const TFormatSettings defaults;
    for (const auto& c : cases)
        EXPECT_EQ(FloatToStrF(c.Value, c.Format, c.Precision, c.Digits, defaults), c.Text) << c.Text;
    // The system's own texts never group digits.
    EXPECT_EQ(FloatToStrF(1234567.891, ffNumber, 15, 2, InvariantFormatSettings()), "1234567.89");
}

TEST(SysUtils, StrToFloat) {
    // A point may stand at either end as long as there is a digit. A number too small for a double
    // becomes 0, while 1e400, too large for one, is refused in the list below.
    const std::pair<const char*, double> valid[] = {
        {"1.5", 1.5}, {" -2.5e3 ", -2500}, {"+.5", 0.5}, {"5.", 5}, {"1E+2", 100}, {"1e-400", 0}, {"007", 7},
    };
    for (const auto& [text, value] : valid)
        EXPECT_EQ(StrToFloat(text), value) << text;
    const char* invalid[] = {"",    "abc", "1,5",  "1e",    "e5",    ".",  "-",
                             "inf", "nan", "0x10", "1e400", "1.5.2", "1 5"};
    for (const char* text : invalid) {
        double value = 0;
        EXPECT_FALSE(TryStrToFloat(text, value)) << text;
    }
    try {
        StrToFloat("abc");
        FAIL();
    } catch (const EConvertError& e) {
        EXPECT_EQ(e.Message(), "'abc' is not a valid floating point value");
    }
    TFormatSettings comma;
    comma.DecimalSeparator = ',';
    EXPECT_EQ(StrToFloat("1,5", comma), 1.5);
    // The configured separator replaces the point instead of being allowed beside it.
    EXPECT_THROW(StrToFloat("1.5", comma), EConvertError);
}

TEST(SysUtils, CurrencyTexts) {
    // The raw integer counts ten-thousandths, so 125000 is 12.5 and 1 is 0.0001. Both ends of the
    // int64_t range must print exactly, which a detour through double would not manage.
    const std::pair<int64_t, const char*> cases[] = {
        {125000, "12.5"},
        {-30000, "-3"},
        {1, "0.0001"},
        {0, "0"},
        {INT64_MAX, "922337203685477.5807"},
        {INT64_MIN, "-922337203685477.5808"},
    };
    for (const auto& [raw, text] : cases)
        EXPECT_EQ(CurrToStr(Currency::FromRaw(raw)), text);
}

// Args refers to its elements without owning them. Their backing arrays live as long as the local
// table that the braces initialize, so a case must not outlive its table. Text stays null in the
// table of invalid formats, where the exception is checked instead.
struct FormatCase {
    const char* Format;
    std::initializer_list<FormatArg> Args;
    const char* Text;
};

TEST(SysUtils, FormatTable) {
    const void* pointer = reinterpret_cast<const void*>(uintptr_t(0x1234ABCD));
    const std::string text = "text";
    // Precision pads integers with zeros and does not count the sign: %.3d of -5 is -005. Width
    // and precision of %s count characters, not bytes, so a two-letter Cyrillic word gets three
    // blanks in %5s. %x and %u follow the argument's own width: -1 gives 8 hex digits as int and
    // 16 as int64_t. After an explicit index the next plain specifier goes on from there, so %1:s
    // %0:s %s ends with argument 1.
    const FormatCase cases[] = {
        {"%d", {42}, "42"},
        {"%5d|%-5d|", {42, -42}, "   42|-42  |"},
        {"%3.3d", {5}, "005"},
        {"%2.2d", {7}, "07"},
        {"%.3d", {-5}, "-005"},
        {"%d", {int64_t(INT64_MIN)}, "-9223372036854775808"},
        {"%u", {std::numeric_limits<uint64_t>::max()}, "18446744073709551615"},
        {"%u", {-1}, "4294967295"},
        {"%x %X", {255, 255}, "FF FF"},
        {"%.2x", {10}, "0A"},
        {"%x", {-1}, "FFFFFFFF"},
        {"%x", {int64_t(-1)}, "FFFFFFFFFFFFFFFF"},
        {"%s|%5s|%-5s|", {"abc", "abc", "abc"}, "abc|  abc|abc  |"},
        {"%5s|%.2s", {"ёж", "ёжик"}, "   ёж|ёж"},
        {"%f", {1.0}, "1.00"},
        {"%.3f|%.0f|%8.2f", {2.0 / 3, 2.5, -3.14159}, "0.667|3|   -3.14"},
        {"%.2f", {Currency::FromRaw(-125050)}, "-12.51"},
        {"%g|%g|%g|%.3g", {0.1, 1e20, 1.5e-7, 1234.5}, "0.1|1E20|1.5E-7|1.23E3"},
        {"%e", {1234.5}, "1.23450000000000E+003"},
        {"%n", {1234567.891}, "1234567.89"},
        {"%m", {1234.5}, "$1234.50"},
        {"100%%", {}, "100%"},
        {"%1:s %0:s %s", {"a", "b"}, "b a b"},
        {"%*d|%-*d|%.*f", {5, 42, 4, 7, 1, 2.25}, "   42|7   |2.3"},
        {"%p", {pointer}, "000000001234ABCD"},
        {"%s", {text}, "text"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(Format(c.Format, c.Args), c.Text) << c.Format;

    // The argument's type must suit the specifier: an integer is not accepted for %f, nor a text
    // as the width of an asterisk. Formats that end before their letter and oversized widths are
    // refused the same way.
    const FormatCase invalid[] = {
        {"%d", {"abc"}, nullptr},   {"%s", {1}, nullptr},       {"%f", {1}, nullptr}, {"%x", {1.5}, nullptr},
        {"%q", {1}, nullptr},       {"%", {}, nullptr},         {"%5", {1}, nullptr}, {"%.d", {1}, nullptr},
        {"%*d", {"5", 1}, nullptr}, {"%999999d", {1}, nullptr},
    };
    for (const auto& c : invalid) {
        try {
            Format(c.Format, c.Args);
            ADD_FAILURE() << c.Format;
        } catch (const EConvertError& e) {
            EXPECT_EQ(e.Message(),
                      std::string("Format '") + c.Format + "' invalid or incompatible with argument");
        }
    }
    // Running out of arguments has its own message, distinct from that of a malformed format.
    try {
        Format("%d %d", {1});
        FAIL();
    } catch (const EConvertError& e) {
        EXPECT_EQ(e.Message(), "No argument for format '%d %d'");
    }
    TFormatSettings russian;
    russian.DecimalSeparator = ',';
    russian.ThousandSeparator = ' ';
    EXPECT_EQ(Format("%.1f %n", {2.5, 1234.5}, russian), "2,5 1 234,50");
}

TEST(SysUtils, FormatDateTimePatterns) {
    const TFormatSettings fs; // English forms: "m/d/yy", "hh:mm:ss AMPM"
    const TDateTime value = EncodeDateTime(2007, 3, 5, 14, 7, 9, 45);
    // With an AM/PM marker in the format the hours run to 12, so 14:07 becomes 02:07. In "mm hh
    // mm" the first mm is the month and the one after hh the minutes. Quoted parts are copied
    // literally, and an unclosed quote runs to the end. An empty format works like "c".
    const std::pair<const char*, const char*> cases[] = {
        {"yyyy-mm-dd hh:nn:ss.zzz", "2007-03-05 14:07:09.045"},
        {"d/m/yy", "5/3/07"},
        {"dd.mm.yyyy", "05.03.2007"},
        {"ddd dddd mmm mmmm", "Mon Monday Mar March"},
        {"hh:mm", "14:07"}, // "m" right after "h" is minutes
        {"mm hh mm", "03 14 07"},
        {"h:n:s z", "14:7:9 45"},
        {"hh:mm AMPM", "02:07 PM"},
        {"h am/pm|h A/P|H Am/Pm", "2 pm|2 P|2 Pm"},
        {"c", "3/5/07 02:07:09 PM"},
        {"ddddd|dddddd", "3/5/07|March 5, 2007"},
        {"t|tt", "02:07 PM|02:07:09 PM"},
        {"'yyyy' \"mm\" yyyy 'open", "yyyy mm 2007 open"},
        {"", "3/5/07 02:07:09 PM"},
        {"YYYY-MM-DD", "2007-03-05"},
    };
    for (const auto& [format, text] : cases)
        EXPECT_EQ(FormatDateTime(format, value, fs), text) << format;
    // "c" leaves out the time when the value falls exactly on midnight.
    EXPECT_EQ(FormatDateTime("c", EncodeDate(2007, 3, 5), fs), "3/5/07");
    EXPECT_EQ(FormatDateTime("hh am/pm", EncodeDate(2007, 3, 5), fs), "12 am");
    // Before day zero, 30 December 1899, the fraction still counts forward: -1.25 is one day
    // earlier, plus a quarter of a day, hence 06:00 on the 29th.
    EXPECT_EQ(FormatDateTime("yyyy-mm-dd hh:nn", -1.25, fs), "1899-12-29 06:00");
    TFormatSettings russian = fs;
    russian.DateSeparator = '.';
    russian.ShortDateFormat = "dd/mm/yyyy"; // "/" is the date separator
    russian.ShortTimeFormat = "hh:nn";
    EXPECT_EQ(FormatDateTime("ddddd t", value, russian), "05.03.2007 14:07");
    // A format that names itself stops after two levels.
    russian.ShortDateFormat = "ddddd";
    EXPECT_EQ(FormatDateTime("ddddd!", value, russian), "!");
    EXPECT_THROW(FormatDateTime("yyyy", 1e10, fs), EConvertError);
}

TEST(SysUtils, UserFormatSettings) {
    // The settings are shared by the process, so a copy is kept to restore at the end.
    const TFormatSettings saved = UserFormatSettings();
    // The default expectations hold only without KORVO_LOCALE in the environment; the rest of the
    // test sets its own values and runs either way.
    if (!std::getenv("KORVO_LOCALE")) {
        EXPECT_EQ(saved.DecimalSeparator, ',');
        EXPECT_EQ(saved.ShortDateFormat, "dd.mm.yyyy");
        EXPECT_EQ(saved.LongTimeFormat, "hh:nn:ss");
        const TDateTime value = EncodeDateTime(2007, 3, 5, 14, 7, 9, 0);
        EXPECT_EQ(DateTimeToStr(value), "05.03.2007 14:07:09");
        EXPECT_EQ(FormatDateTime("dddd, d mmmm", value), "понедельник, 5 Март");
    }
    TFormatSettings test = InvariantFormatSettings();
    test.ShortDateFormat = "yyyy/mm/dd";
    test.DateSeparator = '-';
    SetUserFormatSettings(test);
    EXPECT_EQ(DateToStr(EncodeDate(2007, 3, 5)), "2007-03-05");
    EXPECT_EQ(TimeToStr(0.75), "06:00:00 PM");
    // EXPECT checks carry on after a failure, so a mismatch above does not keep the saved settings
    // from coming back.
    SetUserFormatSettings(saved);
    EXPECT_EQ(UserFormatSettings().ShortDateFormat, saved.ShortDateFormat);
}

TEST(SysUtils, TextHelpers) {
    // Inserted text is not searched again; otherwise a replacement that contains the pattern would
    // never end. Matches are taken from the left without overlap, and an empty pattern changes
    // nothing.
    EXPECT_EQ(StringReplaceAll("a-b-c", "-", "--"), "a--b--c");
    EXPECT_EQ(StringReplaceAll("aaa", "aa", "b"), "ba");
    EXPECT_EQ(StringReplaceAll("abc", "", "x"), "abc");
    EXPECT_EQ(QuotedStr("it's"), "'it''s'");
    EXPECT_EQ(QuotedStr("a\"b", '"'), "\"a\"\"b\"");
}

TEST(SysUtils, Trim) {
    EXPECT_EQ(Trim(" \t a b \r\n"), "a b");
    EXPECT_EQ(TrimLeft("  a "), "a ");
    EXPECT_EQ(TrimRight("  a "), "  a");
    EXPECT_EQ(Trim("   "), "");
}

} // namespace
} // namespace korvo

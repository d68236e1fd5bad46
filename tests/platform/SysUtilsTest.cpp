#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "platform/Exceptions.h"
#include "platform/SysUtils.h"

namespace korvo {
namespace {

TEST(SysUtils, IntegerTexts) {
    EXPECT_EQ(IntToStr(0), "0");
    EXPECT_EQ(IntToStr(-42), "-42");
    EXPECT_EQ(IntToStr(INT64_MIN), "-9223372036854775808");
    EXPECT_EQ(IntToHex(255, 4), "00FF");
    EXPECT_EQ(IntToHex(0xABCDEF, 2), "ABCDEF");

    const std::pair<const char*, int32_t> valid[] = {
        {"0", 0},    {"-17", -17},  {" +8 ", 8},   {"2147483647", 2147483647}, {"-2147483648", INT32_MIN},
        {"$1F", 31}, {"0xff", 255}, {"-$10", -16}, {"$FFFFFFFF", -1},          {"007", 7},
    };
    for (const auto& [text, value] : valid)
        EXPECT_EQ(StrToInt(text), value) << text;
    const char* invalid[] = {"",  " ",          "abc", "1.5", "2147483648", "-2147483649",
                             "$", "$1FFFFFFFF", "1 2", "--1", "0x"};
    for (const char* text : invalid) {
        int32_t value = 0;
        EXPECT_FALSE(TryStrToInt(text, value)) << text;
        EXPECT_EQ(StrToIntDef(text, -5), -5);
    }
    try {
        StrToInt("abc");
        FAIL();
    } catch (const EConvertError& e) {
        EXPECT_EQ(e.Message(), "'abc' is not a valid integer value");
    }
    EXPECT_EQ(StrToInt64("-9223372036854775808"), INT64_MIN);
    EXPECT_EQ(StrToInt64("$FFFFFFFFFFFFFFFF"), -1);
    EXPECT_EQ(StrToInt64("4294967296"), 4294967296);
    EXPECT_THROW(StrToInt64("9223372036854775808"), EConvertError);
}

TEST(SysUtils, FloatToStrGeneral15Digits) {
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
    struct Case {
        double Value;
        TFloatFormat Format;
        int Precision, Digits;
        const char* Text;
    };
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
    EXPECT_THROW(StrToFloat("1.5", comma), EConvertError);
}

TEST(SysUtils, CurrencyTexts) {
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

TEST(SysUtils, Trim) {
    EXPECT_EQ(Trim(" \t a b \r\n"), "a b");
    EXPECT_EQ(TrimLeft("  a "), "a ");
    EXPECT_EQ(TrimRight("  a "), "  a");
    EXPECT_EQ(Trim("   "), "");
}

} // namespace
} // namespace korvo

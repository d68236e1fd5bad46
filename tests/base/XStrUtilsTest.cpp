// XStr texts: writers and readers of every type code, the date and time forms,
// the reader messages and the small helpers.
#include "base/XStrUtils.h"

#include <gtest/gtest.h>

#include <functional>

#include "support/MessageOf.h"
#include "platform/DateTime.h"
#include "platform/Exceptions.h"

namespace korvo {
namespace {

using test::MessageOf;

// The date is a whole number of days and the time a fraction of one day, so adding them gives a
// full date-time.
const TDateTime kDate = EncodeDate(2007, 3, 5);
const TDateTime kTime = EncodeTime(14, 7, 9, 0);

TEST(XStrWriters, EveryTypeCode) {
    // The single 0.1f shows its widening to double: at 15 significant digits it becomes
    // 0.100000001490116, while the double 0.1 stays "0.1". 1e15 is already written with an
    // exponent, 0.0001 is not, and negative zero loses its sign.
    const struct {
        // Dates go through with their time part, even at midnight, and the 500 ms are dropped. A
        // bare time gets day zero, 1899-12-30. The smallest int64 is spelled as a subtraction
        // because its magnitude does not fit the signed type as a literal.
        Variant value;
        // Both empty and null give the marker, but an empty byte array gives an empty text, so the
        // two stay distinct. Five bytes make two Base64 groups, the second padded with one "=".
        const char* text;
    } cases[] = {
        {Variant(), "{{null}}"},
        {Variant::Null(), "{{null}}"},
        {Variant(int16_t(-12)), "-12"},
        {Variant(int32_t(2147483647)), "2147483647"},
        {Variant(0.1f), "0.100000001490116"},
        {Variant(0.1), "0.1"},
        {Variant(123.25), "123.25"},
        {Variant(0.0001), "0.0001"},
        {Variant(1e15), "1E15"},
        {Variant(1e20), "1E20"},
        {Variant(1.5e-7), "1.5E-7"},
        {Variant(-0.0), "0"},
        {Variant(Currency::FromDouble(12.5)), "12.5"},
        {Variant(Currency::FromDouble(-3)), "-3"},
        {Variant(Currency::FromDouble(0.0001)), "0.0001"},
        {Variant::FromDate(kDate + kTime), "2007-03-05T14:07:09"},
        {Variant::FromDate(kDate), "2007-03-05T00:00:00"},
        {Variant::FromDate(kTime), "1899-12-30T14:07:09"},
        {Variant::FromDate(kDate + EncodeTime(14, 7, 9, 500)), "2007-03-05T14:07:09"},
        {Variant("текст"), "текст"},
        {Variant::AnsiString("a b"), "a b"},
        {Variant::FromError(5), "5"},
        {Variant(true), "1"},
        {Variant(false), "0"},
        {Variant(int8_t(-5)), "-5"},
        {Variant(uint8_t(255)), "255"},
        {Variant(uint16_t(65535)), "65535"},
        {Variant(uint32_t(4000000000u)), "4000000000"},
        {Variant(int64_t(-9223372036854775807 - 1)), "-9223372036854775808"},
        {Variant::CreateByteArray(std::vector<uint8_t>{'M', 'a', 'n', 'y', 0xFF}), "TWFuef8="},
        {Variant::CreateByteArray(std::vector<uint8_t>{}), ""},
    };
    for (const auto& c : cases)
        EXPECT_EQ(VariantToXStr(c.value), c.text) << VarTypeAsText(c.value.Type());
}

TEST(XStrWriters, UnsupportedTypeRaises) {
    // The message carries the numeric type code. Signed 64-bit values have a text form, unsigned
    // ones do not.
    EXPECT_EQ(MessageOf<Exception>([] { VariantToXStr(Variant(uint64_t(1))); }),
              "Невозможно сконвертировать variant с типом \"21\" в XStr-строку");
    // An array of variants has the code 8192 + 12 = 8204. Being an array is not enough here: the
    // elements must be bytes.
    const Variant words = Variant::CreateVariantArray(std::vector<Variant>{Variant(1)});
    EXPECT_EQ(MessageOf<Exception>([&] { ByteArrayVarToXStr(words); }),
              "Невозможно сконвертировать variant с типом \"8204\" в XStr-строку");
}

TEST(XStrWriters, EveryWriterWritesNullMarker) {
    const Variant null = Variant::Null();
    // The marker wins over every option: asking for words, milliseconds or a zone adds nothing to
    // it, so the zone 0 gives no "Z" here.
    for (const std::string& text :
         {StrVarToXStr(null), BoolToXStr(null, true), IntVarToXStr(null), Int64VarToXStr(null),
          FloatVarToXStr(null), CurrencyVarToXStr(null), DateToXStr(null), TimeToXStr(null, true, 3, 0),
          DateTimeToXStr(Variant(), true, 0, 0), ByteArrayVarToXStr(null)})
        EXPECT_EQ(text, "{{null}}");
}

TEST(XStrWriters, BooleansAsWords) {
    // The second argument selects words; VariantToXStr writes 1 and 0 instead.
    EXPECT_EQ(BoolToXStr(Variant(true), true), "true");
    EXPECT_EQ(BoolToXStr(Variant(false), true), "false");
}

TEST(XStrWriters, TimeWithMillisecondsAndZone) {
    // 50 milliseconds must come out as ".050". Without the padding, ".50" would read back as 500.
    const Variant time = Variant::FromDate(EncodeTime(14, 7, 9, 50));
    // The sign of the zone comes from the hours and the minutes are given unsigned, so -5 and 30
    // make "-05:30". Hours and minutes both zero are written as "Z", but 0 and 30 as "+00:30".
    // Hours of -25 leave the zone out, just as XStrNoZone does.
    const struct {
        bool withMs;
        int zoneHours, zoneMinutes;
        const char* text;
    } cases[] = {
        {false, XStrNoZone, 0, "14:07:09"}, {true, XStrNoZone, 0, "14:07:09.050"},
        {true, 0, 0, "14:07:09.050Z"},      {false, 3, 0, "14:07:09+03:00"},
        {false, -5, 30, "14:07:09-05:30"},  {false, 0, 30, "14:07:09+00:30"},
        {false, 24, 0, "14:07:09+24:00"},   {false, -25, 0, "14:07:09"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(TimeToXStr(time, c.withMs, c.zoneHours, c.zoneMinutes), c.text);
    // Zero milliseconds are left out even when they are asked for.
    EXPECT_EQ(TimeToXStr(Variant::FromDate(kTime), true, XStrNoZone, 0), "14:07:09");
    EXPECT_EQ(DateTimeToXStr(Variant::FromDate(kDate + EncodeTime(14, 7, 9, 123)), true, 0, 0),
              "2007-03-05T14:07:09.123Z");
    EXPECT_EQ(DateToXStr(Variant::FromDate(kDate + kTime)), "2007-03-05");
    // The year is padded to four digits, so year 12 becomes "0012".
    EXPECT_EQ(DateToXStr(Variant::FromDate(EncodeDate(12, 1, 2))), "0012-01-02");
}

TEST(XStrReaders, ValuesByTypeCode) {
    // The zone does not shift the value: "14:07:09+03:00" reads as 14:07:09. An empty text is a
    // real value for the string and byte array codes, an empty string and an array without
    // elements, and not null.
    const struct {
        const char* text;
        TVarType type;
        Variant expected;
    } cases[] = {
        {"12", varSmallint, Variant(int32_t(12))},
        {"-12", varInteger, Variant(int32_t(-12))},
        {"+7", varByte, Variant(int32_t(7))},
        {"12", varError, Variant(int32_t(12))},
        {"12", varLongWord, Variant(int32_t(12))},
        {"-9223372036854775808", varInt64, Variant(int64_t(-9223372036854775807 - 1))},
        {"0.1", varDouble, Variant(0.1)},
        {"1.5E-7", varDouble, Variant(1.5e-7)},
        {"1e20", varDouble, Variant(1e20)},
        {"0.5", varSingle, Variant(0.5f)},
        {"12.5", varCurrency, Variant(Currency::FromDouble(12.5))},
        {"2007-03-05T14:07:09+03:00", varDate, Variant::FromDate(kDate + kTime)},
        {"текст", varOleStr, Variant("текст")},
        {"", varString, Variant("")},
        {"True", varBoolean, Variant(true)},
        {"TWFuef8=", varArray | varByte,
         Variant::CreateByteArray(std::vector<uint8_t>{'M', 'a', 'n', 'y', 0xFF})},
        {"", varArray | varByte, Variant::CreateByteArray(std::vector<uint8_t>{})},
    };
    for (const auto& c : cases)
        EXPECT_EQ(XStrToVariant(c.text, c.type), c.expected) << c.text << " as " << c.type;
}

TEST(XStrReaders, NullMarkerWithAnyTypeCodeIsNull) {
    // The marker is recognised before the type code is looked at: varEmpty and varDispatch raise
    // for other texts, as the failure cases below show, but give null here. The cast gives the
    // combined code the same type as the other entries, which the braced list needs.
    for (const TVarType type : {varEmpty, varInteger, varDouble, varDate, varOleStr, varBoolean, varInt64,
                                TVarType(varArray | varByte), varDispatch})
        EXPECT_TRUE(XStrToVariant("{{null}}", type).IsNull()) << type;
    // The start value 0.5 shows that a null text leaves the caller's zone untouched, so a caller
    // must set it beforehand if it reads it afterwards.
    double zone = 0.5;
    EXPECT_TRUE(XStrToDateTimeZone("{{null}}", zone).IsNull());
    EXPECT_EQ(zone, 0.5);
    EXPECT_TRUE(XStrToTimeZone("{{null}}", zone).IsNull());
    EXPECT_TRUE(XStrToCurrencyVar("{{null}}").IsNull());
    EXPECT_EQ(XStrToStrDef("{{null}}", "d"), "d");
    EXPECT_EQ(XStrToStrDef("x", "d"), "x");
    // The Def readers answer the default for the marker instead of null, as their results are
    // plain values.
    EXPECT_TRUE(XStrToBoolDef("{{null}}", true));
    EXPECT_EQ(XStrToIntDef("{{null}}", 7), 7);
    EXPECT_EQ(XStrToIntDef("8", 7), 8);
}

TEST(XStrReaders, Booleans) {
    // Case is ignored for the words, but the whole text must match: the list below rejects a
    // leading space and an extra letter.
    for (const char* text : {"1", "true", "TRUE", "True", "tRuE"})
        EXPECT_TRUE(XStrToBoolVar(text).AsBoolean()) << text;
    for (const char* text : {"0", "false", "FALSE"})
        EXPECT_FALSE(XStrToBoolVar(text).AsBoolean()) << text;
    for (const char* text : {"yes", " 1", "truee", "", "2"})
        EXPECT_EQ(MessageOf<Exception>([&] { XStrToBoolVar(text); }), "Невозможно сконвертировать XStr-строку \"" +
                                                               std::string(text) +
                                                               "\" в логическое значение.");
}

TEST(XStrReaders, BooleanWithDefault) {
    struct Case {
        const char* text;
        bool defaultValue;
        bool expected;
    };
    // An empty text (an absent attribute) answers the default, as the null marker does.
    for (const Case& c : {Case{"", true, true}, Case{"", false, false}, Case{"{{null}}", true, true},
                          Case{"0", true, false}, Case{"TRUE", false, true}})
        EXPECT_EQ(XStrToBoolDef(c.text, c.defaultValue), c.expected) << '"' << c.text << '"';
    // A single space is not an empty text, so the default does not apply and the reader raises as
    // it does for any other unknown word.
    for (const char* text : {" ", "yes", "2"}) EXPECT_THROW(XStrToBoolDef(text, true), Exception) << text;
}

// Reads S as a date-time and gives the value and the zone.
struct DateTimeCase {
    const char* text;
    TDateTime value;
    // The zone is a signed fraction of a day: +03:00 is 3 / 24 = 0.125. The value 1.0 means that
    // the text has no zone; it cannot be mistaken for an offset, as +24:00 is refused.
    double zone;
};

TEST(XStrReaders, DatesTimesAndZones) {
    // Dots mean day first, dashes year first, and the date and time are parted by "T" or a space.
    // The digits after the seconds are a decimal fraction, so ".5" is 500 ms, ".05" is 50 ms and
    // ".1239" is cut to 123 ms. Before day zero the time moves away from zero: 1899-12-29 is -1,
    // and 06:00 makes it -1.25.
    const DateTimeCase cases[] = {
        {"2007-03-05T14:07:09", kDate + kTime, 1.0},
        {"2007-03-05 14:07:09", kDate + kTime, 1.0},
        {"2007-03-05", kDate, 1.0},
        {"05.03.2007", kDate, 1.0},
        {"2007-3-5", kDate, 1.0},
        {"2007-03-05T", kDate, 1.0},
        {"14:07:09", kTime, 1.0},
        {"14:07:09.5", EncodeTime(14, 7, 9, 500), 1.0},
        {"14:07:09.05", EncodeTime(14, 7, 9, 50), 1.0},
        {"14:07:09.1239", EncodeTime(14, 7, 9, 123), 1.0},
        {"14:07:09.", kTime, 1.0},
        {"14:07:09+03:00", kTime, 0.125},
        {"14:07:09-03:00", kTime, -0.125},
        {"14:07:09Z", kTime, 0.0},
        {"2007-03-05T14:07:09.250-05:30", kDate + EncodeTime(14, 7, 9, 250), -EncodeTime(5, 30, 0, 0)},
        {"1899-12-29T06:00:00", -1.25, 1.0},
    };
    for (const auto& c : cases) {
        // No case expects -7, so the check below also proves that the reader sets the zone when
        // the text has none.
        double zone = -7;
        const Variant v = XStrToDateTimeZone(c.text, zone);
        EXPECT_EQ(v.Type(), varDate) << c.text;
        // The tolerance is 1e-9 of a day, about 0.09 ms, so an error of one millisecond still
        // fails.
        EXPECT_NEAR(v.AsDate(), c.value, 1e-9) << c.text;
        EXPECT_NEAR(zone, c.zone, 1e-12) << c.text;
        // The reader without a zone argument must accept the same texts and give the same value,
        // dropping the zone.
        EXPECT_NEAR(XStrToDateTime(c.text).AsDate(), c.value, 1e-9) << c.text;
    }
    double zone = 0;
    EXPECT_NEAR(XStrToTimeZone("14:07:09+03:00", zone).AsDate(), kTime, 1e-9);
    // 0.125 is exact in binary, so plain equality holds.
    EXPECT_EQ(zone, 0.125);
    EXPECT_EQ(XStrToDateVar("05.03.2007").AsDate(), kDate);
}

TEST(XStrReaders, WrittenDateTimeReadsBack) {
    // Seven milliseconds and an hour close to midnight show lost padding, rounding or a shift by
    // the +02:00 zone, which would move the value into another day.
    const TDateTime value = kDate + EncodeTime(23, 59, 58, 7);
    EXPECT_NEAR(XStrToDateTime(DateTimeToXStr(Variant::FromDate(value), true, 2, 0)).AsDate(), value, 1e-9);
}

TEST(XStrReaders, FailureMessages) {
    const std::string prefix = "Невозможно сконвертировать XStr-строку \"";
    // A wrong number of parts gives the message alone, while a failed number conversion adds a
    // second line with its own reason. A bad time inside a date-time is quoted without its date,
    // but a text with two "T" is quoted whole.
    const struct {
        std::function<void()> read;
        // The whole text is compared, including the CR LF before the reason. 2147483648 is one
        // above the int32 maximum. The dollar form, a double sign and a decimal comma are refused
        // too.
        std::string message;
    } cases[] = {
        {[] { XStrToVariant("1", varDispatch); },
         "Невозможно сконвертировать строку \"1\" в variant c типом \"9\""},
        {[] { XStrToVariant("1", varEmpty); },
         "Невозможно сконвертировать строку \"1\" в variant c типом \"0\""},
        {[] { XStrToDateVar("2007-03"); }, prefix + "2007-03\" в значение даты"},
        {[] { XStrToDateVar("05.03"); }, prefix + "05.03\" в значение даты"},
        {[] { XStrToDateTime("14:07"); }, prefix + "14:07\" в значение времени"},
        {[] { XStrToDateTime("14:07:09+03"); }, prefix + "14:07:09+03\" в значение времени"},
        {[] { XStrToDateTime("2007-03-05T14:07:09:00"); }, prefix + "14:07:09:00\" в значение времени"},
        {[] { XStrToDateTime("2007-03-05T14:07:09T1"); },
         prefix + "2007-03-05T14:07:09T1\" в значение даты-времени."},
        {[] { XStrToDateTime(""); }, prefix + "\" в значение даты-времени."},
        {[] { XStrToIntVar("1,5"); },
         prefix + "1,5\" в целое значение.\r\nОшибка: '1,5' is not a valid integer value"},
        {[] { XStrToIntVar("2147483648"); },
         prefix + "2147483648\" в целое значение.\r\nОшибка: '2147483648' is not a valid integer value"},
        {[] { XStrToIntVar("$10"); },
         prefix + "$10\" в целое значение.\r\nОшибка: '$10' is not a valid integer value"},
        {[] { XStrToInt64Var("+-1"); },
         prefix + "+-1\" в 64-е целое значение.\r\nОшибка: '+-1' is not a valid integer value"},
        {[] { XStrToFloatVar("1,5"); },
         prefix + "1,5\" в вещественное значение.\r\nОшибка: '1,5' is not a valid floating point value"},
        {[] { XStrToCurrencyVar("abc"); },
         prefix + "abc\" в вещественное значение.\r\nОшибка: 'abc' is not a valid floating point value"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(MessageOf<Exception>(c.read), c.message);
}

// Parts with the right count that are not numbers or not a real date or time.
TEST(XStrReaders, BadPartsAreWrappedInTheDateOrTimeMessage) {
    const std::string prefix = "Невозможно сконвертировать XStr-строку \"";
    const struct {
        const char* text;
        // Only the start is compared, because what follows comes from the inner conversion error.
        // The case "2007--05" stops before that reason and asserts just the date message.
        std::string start;
    } cases[] = {
        {"2007-13-05", prefix + "2007-13-05\" в значение даты\r\nОшибка: "},
        {"2007-02-30", prefix + "2007-02-30\" в значение даты\r\nОшибка: "},
        {"2007-0x-05", prefix + "2007-0x-05\" в значение даты\r\nОшибка: "},
        {"2007--05", prefix + "2007--05\" в значение даты"},
        {"24:00:00", prefix + "24:00:00\" в значение времени\r\nОшибка: "},
        {"14:60:00", prefix + "14:60:00\" в значение времени\r\nОшибка: "},
        {"14:07:09.1x", prefix + "14:07:09.1x\" в значение времени\r\nОшибка: "},
        {"14:x7:09", prefix + "14:x7:09\" в значение времени\r\nОшибка: "},
        {"2007-03-05T14:07:09+24:00", prefix + "14:07:09+24:00\" в значение времени\r\nОшибка: "},
    };
    for (const auto& c : cases) {
        const std::string message = MessageOf<Exception>([&] { XStrToDateTime(c.text); });
        // A message shorter than the expected start fails the comparison instead of raising, since
        // substr shortens the length to what is there.
        EXPECT_EQ(message.substr(0, c.start.size()), c.start) << c.text;
    }
}

TEST(XStrReaders, ByteArrays) {
    // Eight characters with two "=" hold 6 - 2 = 4 bytes, hence the bounds 0 to 3.
    const Variant bytes = XStrToByteArrayVar("AAEC/w==");
    EXPECT_EQ(bytes.Type(), varArray | varByte);
    EXPECT_EQ(bytes.LowBound(1), 0);
    EXPECT_EQ(bytes.HighBound(1), 3);
    EXPECT_EQ(ByteArrayVarToXStr(bytes), "AAEC/w==");
    // In order: a length that is not a multiple of four, a character after the padding, a group
    // after a padded one, and a character outside the alphabet. The error is a plain EConvertError
    // here.
    for (const char* bad : {"AAE", "AA=C", "AA==AAAA", "AA*C"})
        EXPECT_THROW(XStrToByteArrayVar(bad), EConvertError) << bad;
}

TEST(XStrHelpers, SplitAtChar) {
    using Parts = std::vector<std::string>;
    // Empty parts at the start and in the middle are kept, but one after a trailing separator is
    // dropped, and an empty text gives no parts at all. Callers that count parts depend on this.
    EXPECT_EQ(SplitAtChar("a//b", '/'), (Parts{"a", "", "b"}));
    EXPECT_EQ(SplitAtChar("a/", '/'), (Parts{"a"}));
    EXPECT_EQ(SplitAtChar("/a", '/'), (Parts{"", "a"}));
    EXPECT_EQ(SplitAtChar("", '/'), Parts{});
    EXPECT_EQ(SplitAtChar("abc", '/'), (Parts{"abc"}));
}

TEST(XStrHelpers, IntToZeroPaddedStr) {
    // The width includes the sign, so -3 at width 3 is "-03". It is a minimum: 123 at width 2
    // grows to "+123". At width 0 the forced plus is not written. The smallest int64 has no
    // positive counterpart, so its digits cannot be had by negating it in the same type.
    const struct {
        int64_t value;
        int width;
        bool forceSign;
        const char* text;
    } cases[] = {
        {-3, 3, false, "-03"}, {3, 3, true, "+03"},
        {5, 0, true, "5"},     {-5, 0, true, "-5"},
        {7, 2, false, "07"},   {123, 2, true, "+123"},
        {0, 1, false, "0"},    {-9223372036854775807 - 1, 1, false, "-9223372036854775808"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(IntToZeroPaddedStr(c.value, c.width, c.forceSign), c.text) << c.value << " " << c.width;
}

TEST(XStrHelpers, CombineDateTimeAndNullConversion) {
    // The time comes first and the date second. For a negative date the time is subtracted, -2.0 -
    // 0.25 = -2.25, which matches how dates before day zero are read above.
    EXPECT_EQ(CombineDateTime(0.25, 2.0), 2.25);
    EXPECT_EQ(CombineDateTime(0.25, -2.0), -2.25);
    // Null stays null instead of failing the conversion; other values are converted to the
    // requested type.
    EXPECT_TRUE(VarAsTypeOrNull(Variant::Null(), varInteger).IsNull());
    EXPECT_EQ(VarAsTypeOrNull(Variant(1.0), varInteger), Variant(int32_t(1)));
}

} // namespace
} // namespace korvo

/*
 * Checks the Variant value type: its type codes, conversions between types, arrays, references and
 * counted interfaces, together with the Currency and Decimal numbers it can carry. The conversion
 * tests are tables of a source, a target type and an expected value, and they lean on Variant
 * equality comparing the type as well as the value. Failed conversions fall into two classes kept
 * apart throughout: ERangeError when a value is understood but does not fit, and
 * EVariantTypeCastError when it has no meaning in the target type. The array tests then cover
 * bounds, storage order and copies that must not affect one another.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <ostream>

#include "platform/DateTime.h"
#include "platform/Exceptions.h"
#include "platform/Objects.h"
#include "platform/Variant.h"

namespace korvo {

// Readable failure output: "Integer 42".
void PrintTo(const Variant& v, std::ostream* os) {
    *os << VarTypeAsText(v.Type());
    // AsString throws for a value without a text form, such as an interface. The type name is
    // already written by then, so the exception is dropped and the failure message still appears.
    try {
        if (!v.IsArray() && !v.IsEmptyOrNull()) *os << " " << v.AsString();
    } catch (const Exception&) {
    }
}

namespace {

// NaN fits no integer, currency or decimal, so the range tests use it as a value that must be
// refused.
const double NaN = std::numeric_limits<double>::quiet_NaN();

TEST(Variant, TypeCodesOfConstructors) {
    // The codes are written as numbers, not by their constants, so that a change to a constant
    // shows up here. A null interface pointer still yields an interface type, not an empty
    // variant. The byte array's 8209 is the array flag 8192 plus 17, the code of a byte.
    const std::pair<Variant, TVarType> cases[] = {
        {Variant(), 0},
        {Variant::Null(), 1},
        {Variant(int16_t(1)), 2},
        {Variant(1), 3},
        {Variant(1.0f), 4},
        {Variant(1.0), 5},
        {Variant(Currency::FromRaw(1)), 6},
        {Variant::FromDate(1.0), 7},
        {Variant("a"), 8},
        {Variant(static_cast<IDispatch*>(nullptr)), 9},
        {Variant::FromError(5), 10},
        {Variant(true), 11},
        {Variant(static_cast<IUnknown*>(nullptr)), 13},
        {Variant(int8_t(1)), 16},
        {Variant(uint8_t(1)), 17},
        {Variant(uint16_t(1)), 18},
        {Variant(uint32_t(1)), 19},
        {Variant(int64_t(1)), 20},
        {Variant(uint64_t(1)), 21},
        {Variant("a", varStrArg), 72},
        {Variant::AnsiString("a"), 256},
        {Variant::CreateByteArray({}), 8209},
    };
    for (const auto& [value, type] : cases)
        EXPECT_EQ(value.Type(), type) << VarTypeAsText(type);
    // The constructor that takes a type code along with a text accepts string codes, not the code
    // of a number.
    EXPECT_THROW(Variant("a", varInteger), EVariantError);
}

TEST(Variant, TypeNames) {
    // The array and by-reference flags become a prefix to the element's name. A code without a
    // name of its own is shown as four hex digits: varStrArg is 72, hence $0048.
    const std::pair<TVarType, const char*> cases[] = {
        {varEmpty, "Empty"},
        {varNull, "Null"},
        {varSmallint, "Smallint"},
        {varInteger, "Integer"},
        {varSingle, "Single"},
        {varDouble, "Double"},
        {varCurrency, "Currency"},
        {varDate, "Date"},
        {varOleStr, "OleStr"},
        {varDispatch, "Dispatch"},
        {varError, "Error"},
        {varBoolean, "Boolean"},
        {varVariant, "Variant"},
        {varUnknown, "Unknown"},
        {varShortInt, "ShortInt"},
        {varByte, "Byte"},
        {varWord, "Word"},
        {varLongWord, "LongWord"},
        {varInt64, "Int64"},
        {varUInt64, "UInt64"},
        {varString, "String"},
        {varArray | varByte, "Array Byte"},
        {varArray | varVariant, "Array Variant"},
        {varByRef | varVariant, "ByRef Variant"},
        {varStrArg, "$0048"},
    };
    for (const auto& [type, name] : cases)
        EXPECT_EQ(VarTypeAsText(type), name);
}

// Expected is left as an empty variant in the tables that look for an exception, where it is not
// read.
struct ChangeCase {
    Variant From;
    TVarType To;
    Variant Expected;
};

// Because equality includes the type code, a match proves that the conversion gave the requested
// type as well as the right value.
TEST(Variant, ChangeTypeTable) {
    const TDateTime moment = EncodeDateTime(2007, 3, 5, 14, 7, 9, 0);
    const TDateTime day = EncodeDate(2007, 3, 5);
    // -9007199254740993 is one past what a double holds exactly, so integers must not pass through
    // double on their way to text. True counts as -1, which makes it raw -10000 as currency.
    // Halves go to the even neighbour: 2.5 becomes 2 and 3.5 becomes 4, and 1.00005 is 10000.5 raw
    // units and ends as 10000, while 1.00015 ends as 10002. A single prints by its own precision,
    // 0.1, without the extra digits it would show as a double.
    const ChangeCase cases[] = {
        // integers and texts
        {Variant(42), varOleStr, Variant("42")},
        {Variant(int64_t(-9007199254740993)), varString, Variant::AnsiString("-9007199254740993")},
        {Variant(std::numeric_limits<uint64_t>::max()), varOleStr, Variant("18446744073709551615")},
        {Variant("18446744073709551615"), varUInt64, Variant(std::numeric_limits<uint64_t>::max())},
        {Variant(" -7 "), varSmallint, Variant(int16_t(-7))},
        {Variant("$FF"), varInteger, Variant(255)},
        {Variant(300), varWord, Variant(uint16_t(300))},
        {Variant(uint8_t(100)), varShortInt, Variant(int8_t(100))},
        // doubles: "." only, rounding half to even into integers
        {Variant("1.5"), varDouble, Variant(1.5)},
        {Variant("-2.5E3"), varDouble, Variant(-2500.0)},
        {Variant("2.5"), varInteger, Variant(2)},
        {Variant(3.5), varInteger, Variant(4)},
        {Variant(-2.5), varInt64, Variant(int64_t(-2))},
        {Variant(0.1), varOleStr, Variant("0.1")},
        {Variant(1e20), varOleStr, Variant("1E20")},
        {Variant(0.1f), varOleStr, Variant("0.1")},
        {Variant(7), varSingle, Variant(7.0f)},
        {Variant(0.1), varSingle, Variant(0.1f)},
        // booleans
        {Variant(true), varInteger, Variant(-1)},
        {Variant(true), varDouble, Variant(-1.0)},
        {Variant(false), varSmallint, Variant(int16_t(0))},
        {Variant(true), varOleStr, Variant("True")},
        {Variant(false), varOleStr, Variant("False")},
        {Variant("tRuE"), varBoolean, Variant(true)},
        {Variant(" FALSE "), varBoolean, Variant(false)},
        {Variant("0"), varBoolean, Variant(false)},
        {Variant("-0.5"), varBoolean, Variant(true)},
        {Variant(5), varBoolean, Variant(true)},
        {Variant(0.0), varBoolean, Variant(false)},
        // currency: four decimals, half to even
        {Variant(1.00005), varCurrency, Variant(Currency::FromRaw(10000))},
        {Variant(1.00015), varCurrency, Variant(Currency::FromRaw(10002))},
        {Variant(-1.00015), varCurrency, Variant(Currency::FromRaw(-10002))},
        {Variant(0.00005), varCurrency, Variant(Currency::FromRaw(0))},
        {Variant(2.675), varCurrency, Variant(Currency::FromRaw(26750))},
        {Variant("922337203685477.5807"), varCurrency, Variant(Currency::FromRaw(INT64_MAX))},
        {Variant("-0.00015"), varCurrency, Variant(Currency::FromRaw(-2))},
        {Variant(true), varCurrency, Variant(Currency::FromRaw(-10000))},
        {Variant(Currency::FromRaw(125000)), varOleStr, Variant("12.5")},
        {Variant(Currency::FromRaw(-30000)), varOleStr, Variant("-3")},
        {Variant(Currency::FromRaw(1)), varOleStr, Variant("0.0001")},
        {Variant(Currency::FromRaw(25000)), varInteger, Variant(2)},
        {Variant(Currency::FromRaw(35000)), varInteger, Variant(4)},
        {Variant(Currency::FromRaw(-25001)), varInteger, Variant(-3)},
        {Variant(Currency::FromRaw(15000)), varDouble, Variant(1.5)},
        // dates: ISO-like texts both ways
        {Variant::FromDate(moment), varOleStr, Variant("2007-03-05 14:07:09")},
        {Variant::FromDate(day), varOleStr, Variant("2007-03-05")},
        {Variant::FromDate(day + 0.125 + 0.12 / SecsPerDay), varOleStr, Variant("2007-03-05 03:00:00.120")},
        {Variant::FromDate(0.5), varOleStr, Variant("12:00:00")},
        {Variant::FromDate(0.0), varOleStr, Variant("1899-12-30")},
        {Variant::FromDate(-1.25), varOleStr, Variant("1899-12-29 06:00:00")},
        {Variant("2007-03-05"), varDate, Variant::FromDate(day)},
        {Variant("2007-3-5 14:07:09"), varDate, Variant::FromDate(moment)},
        {Variant("2007-03-05T14:07:09"), varDate, Variant::FromDate(moment)},
        {Variant("05.03.2007"), varDate, Variant::FromDate(day)},
        {Variant("05.03.2007 14:07"), varDate, Variant::FromDate(day + EncodeTime(14, 7, 0, 0))},
        {Variant("14:07:09.5"), varDate, Variant::FromDate(EncodeTime(14, 7, 9, 500))},
        {Variant("1899-12-29 06:00"), varDate, Variant::FromDate(-1.25)},
        {Variant(2), varDate, Variant::FromDate(2.0)},
        {Variant::FromDate(36585.5), varDouble, Variant(36585.5)},
        {Variant::FromDate(36585.5), varInteger, Variant(36586)},
        // empty gives the zero value, null stays null
        {Variant(), varInteger, Variant(0)},
        {Variant(), varOleStr, Variant("")},
        {Variant(), varBoolean, Variant(false)},
        {Variant(), varDate, Variant::FromDate(0)},
        {Variant(), varCurrency, Variant(Currency{})},
        {Variant::Null(), varInteger, Variant::Null()},
        {Variant::Null(), varOleStr, Variant::Null()},
        {Variant(5), varNull, Variant::Null()},
        {Variant(5), varEmpty, Variant()},
        // strings change only their code; varVariant keeps the value
        {Variant("abc"), varString, Variant::AnsiString("abc")},
        {Variant::AnsiString("abc"), varOleStr, Variant("abc")},
        {Variant::FromError(-5), varInteger, Variant(-5)},
        {Variant(2.5), varVariant, Variant(2.5)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << testing::PrintToString(c.From) << " -> " << VarTypeAsText(c.To));
        // Null stays null for the value types in the table, whereas an empty variant turns into
        // the target's zero, be that 0, an empty text, False or day zero.
        const Variant result = VarAsType(c.From, c.To);
        EXPECT_EQ(result, c.Expected) << testing::PrintToString(result);
    }
}

TEST(Variant, TextsRoundTrip) {
    // The values are picked for places where a text could lose something: both signs, exponents,
    // the ends of the 64-bit range, and dates before 30 December 1899, whose day numbers are
    // negative. The 1812 date also carries milliseconds, so these have to appear in its text.
    const Variant values[] = {Variant(0.1),
                              Variant(-123.25),
                              Variant(1.5e-7),
                              Variant(1e300),
                              Variant(int64_t(INT64_MIN)),
                              Variant::FromDate(EncodeDateTime(1812, 9, 7, 23, 59, 59, 999)),
                              Variant::FromDate(-700.5),
                              Variant(Currency::FromRaw(INT64_MIN))};
    // Goes to text and back to the original type; the last step needs exact equality, so a lost
    // digit or a changed type fails.
    for (const auto& value : values)
        EXPECT_EQ(Variant(value.AsString()).ChangeType(value.Type()), value) << testing::PrintToString(value);
}

TEST(Variant, OutOfRangeRaisesRangeError) {
    // True does not fit a Byte, because it converts as -1. The currency text ending in .5808 is
    // one ten-thousandth above the largest value, and INT64_MAX overflows because currency
    // multiplies it by 10000. A text of too many digits counts as out of range, not as unreadable.
    const ChangeCase cases[] = {
        {Variant(300), varByte, {}},
        {Variant(-1), varWord, {}},
        {Variant(70000), varSmallint, {}},
        {Variant(true), varByte, {}},
        {Variant(1e10), varInteger, {}},
        {Variant(NaN), varInteger, {}},
        {Variant(std::numeric_limits<uint64_t>::max()), varInt64, {}},
        {Variant(int64_t(-1)), varUInt64, {}},
        {Variant("99999999999999999999"), varInt64, {}},
        {Variant(1e300), varSingle, {}},
        {Variant(1e300), varCurrency, {}},
        {Variant("922337203685477.5808"), varCurrency, {}},
        {Variant(int64_t(INT64_MAX)), varCurrency, {}},
        {Variant(1e10), varDate, {}},
        {Variant(Currency::FromRaw(INT64_MAX)), varInteger, {}},
    };
    for (const auto& c : cases)
        EXPECT_THROW(c.From.ChangeType(c.To), ERangeError)
            << testing::PrintToString(c.From) << " -> " << VarTypeAsText(c.To);
    try {
        Variant(300).ChangeType(varByte);
    } catch (const ERangeError& e) {
        // The message names source and target, in that order, by the names VarTypeAsText gives.
        EXPECT_EQ(e.Message(), "Overflow while converting variant of type (Integer) into type (Byte)");
    }
}

TEST(Variant, ImpossibleConversionsNameBothTypes) {
    // The second member is the end of the expected message, or null for a conversion that has to
    // succeed. Currency text "1.5" is such a case, placed next to "1,5" to show that the comma
    // alone causes the refusal. Dates are checked against the calendar and the clock, so 30
    // February and 24:00 are not carried over into the next month or day.
    const std::pair<ChangeCase, const char*> cases[] = {
        {{Variant("abc"), varInteger, {}}, "(OleStr) into type (Integer)"},
        {{Variant::AnsiString("1,5"), varDouble, {}}, "(String) into type (Double)"},
        {{Variant("inf"), varDouble, {}}, "(OleStr) into type (Double)"},
        {{Variant("yes"), varBoolean, {}}, "(OleStr) into type (Boolean)"},
        {{Variant("2007-02-30"), varDate, {}}, "(OleStr) into type (Date)"},
        {{Variant("2007-03"), varDate, {}}, "(OleStr) into type (Date)"},
        {{Variant("24:00"), varDate, {}}, "(OleStr) into type (Date)"},
        {{Variant("1.5"), varCurrency, {}}, nullptr},
        {{Variant("1,5"), varCurrency, {}}, "(OleStr) into type (Currency)"},
        {{Variant::CreateByteArray({}), varInteger, {}}, "(Array Byte) into type (Integer)"},
        {{Variant(1), varDispatch, {}}, "(Integer) into type (Dispatch)"},
        {{Variant(static_cast<IUnknown*>(nullptr)), varOleStr, {}}, "(Unknown) into type (OleStr)"},
        {{Variant(1), varArray | varInteger, {}}, "(Integer) into type (Array Integer)"},
    };
    for (const auto& [c, text] : cases) {
        SCOPED_TRACE(testing::PrintToString(c.From));
        // A null text marks the case that must convert, so nothing is left to compare.
        if (!text) {
            EXPECT_NO_THROW(c.From.ChangeType(c.To));
            continue;
        }
        try {
            c.From.ChangeType(c.To);
            ADD_FAILURE() << "no exception";
        } catch (const EVariantTypeCastError& e) {
            EXPECT_EQ(e.Message(), std::string("Could not convert variant of type ") + text);
        }
    }
    // The accessors refuse null; EVariantTypeCastError is an EConvertError.
    EXPECT_THROW(Variant::Null().AsInteger(), EConvertError);
    EXPECT_THROW(Variant::Null().AsString(), EVariantTypeCastError);
    // Empty differs from null here: it reads as zero or as an empty text.
    EXPECT_EQ(Variant().AsInteger(), 0);
    EXPECT_EQ(Variant().AsString(), "");
    // StringRef hands out the stored text and does not convert, so a number is refused although
    // AsString would accept it.
    EXPECT_THROW(Variant(1).StringRef(), EVariantTypeCastError);
}

TEST(Variant, AccessorsConvert) {
    EXPECT_EQ(Variant("12").AsInteger(), 12);
    // 4000000000 fits 32 bits without a sign but exceeds 2147483647, so the signed accessor on the
    // next line must throw and not wrap to a negative number.
    EXPECT_EQ(Variant(uint32_t(4000000000u)).AsLongWord(), 4000000000u);
    EXPECT_THROW(Variant(uint32_t(4000000000u)).AsInteger(), ERangeError);
    // An integer may be read from a text in exponent form: 1e3 is 1000.
    EXPECT_EQ(Variant("1e3").AsInt64(), 1000);
    EXPECT_EQ(Variant(Currency::FromRaw(5)).AsDouble(), 0.0005);
    EXPECT_EQ(Variant("0.1").AsCurrency(), Currency::FromRaw(1000));
    // Day 0 is 30 December 1899, which puts 1 January 1900 at 2.
    EXPECT_EQ(Variant("1900-01-01").AsDate(), 2.0);
    EXPECT_TRUE(Variant("True").AsBoolean());
    EXPECT_EQ(Variant(12.5).AsString(), "12.5");
    EXPECT_EQ(Variant::AnsiString("x").StringRef(), "x");
}

// The two groups overlap without one containing the other: a boolean is ordinal but not numeric, a
// double the reverse. Dates are not numeric, although they are held as day numbers.
TEST(Variant, Predicates) {
    EXPECT_TRUE(Variant("a").IsString());
    EXPECT_TRUE(Variant::AnsiString("a").IsString());
    EXPECT_FALSE(Variant(1).IsString());
    EXPECT_TRUE(Variant(Currency{}).IsNumeric());
    EXPECT_TRUE(Variant(1.0f).IsNumeric());
    EXPECT_FALSE(Variant(true).IsNumeric());
    EXPECT_FALSE(Variant::FromDate(1).IsNumeric());
    EXPECT_TRUE(Variant(true).IsOrdinal());
    EXPECT_TRUE(Variant(uint64_t(1)).IsOrdinal());
    EXPECT_FALSE(Variant(1.0).IsOrdinal());
    EXPECT_TRUE(Variant::Null().IsEmptyOrNull());
}

// No conversion takes place in a comparison. The integer 1 differs from the smallint 1, and equal
// texts differ when their string codes do, so callers that want a loose comparison have to convert
// first.
TEST(Variant, EqualityIsExact) {
    EXPECT_EQ(Variant(1), Variant(1));
    EXPECT_NE(Variant(1), Variant(int16_t(1)));
    EXPECT_NE(Variant("a"), Variant::AnsiString("a"));
    EXPECT_NE(Variant(1.0), Variant::FromDate(1.0));
    EXPECT_NE(Variant(), Variant::Null());
    EXPECT_EQ(Variant::Null(), Variant::Null());
    EXPECT_NE(Variant(true), Variant(false));
}

TEST(Variant, CopyMoveAndClear) {
    Variant a("text");
    Variant b(std::move(a));
    EXPECT_TRUE(a.IsEmpty()); // NOLINT(bugprone-use-after-move): a moved-from variant is empty
    EXPECT_EQ(b, Variant("text"));
    // After this copy b can be cleared without a losing its text, so the two do not depend on one
    // another's lifetime.
    a = b;
    EXPECT_EQ(a, b);
    b.Clear();
    EXPECT_TRUE(b.IsEmpty());
    EXPECT_EQ(a, Variant("text"));
    Variant list = Variant::CreateVariantArray(std::vector<Variant>{Variant(1), Variant("x")});
    // The assignment releases the array that the element came from. The element's value has to
    // survive that release, or the list would end up with freed data.
    list = list.GetElementAt(1); // an element of its own array
    EXPECT_EQ(list, Variant("x"));
}

// ---- arrays

TEST(Variant, TwoDimensionalBoundsAndStorageOrder) {
    // A bound is a pair of lowest and highest index, both inclusive. The first dimension therefore
    // has 2 places and the second 3, from -1 to 1, which makes 6 elements. LowBound and HighBound
    // number the dimensions from 1.
    const VarArrayBound bounds[] = {{1, 2}, {-1, 1}};
    Variant array = Variant::CreateArray(varInteger, bounds);
    EXPECT_EQ(array.Type(), varArray | varInteger);
    EXPECT_EQ(array.ElementType(), varInteger);
    EXPECT_EQ(array.DimCount(), 2);
    EXPECT_EQ(array.LowBound(1), 1);
    EXPECT_EQ(array.HighBound(1), 2);
    EXPECT_EQ(array.LowBound(2), -1);
    EXPECT_EQ(array.HighBound(2), 1);
    EXPECT_EQ(array.Bounds(), std::vector<VarArrayBound>(std::begin(bounds), std::end(bounds)));
    EXPECT_EQ(array.ElementCount(), 6);
    // New integer elements start at zero, before anything is stored.
    EXPECT_EQ(array.GetElement(std::vector<int32_t>{2, 1}), Variant(0));
    // i * 10 + j is different for each pair of indexes, so the storage order can be read from the
    // values: (1, -1) gives 9 and (2, -1) gives 19.
    for (int32_t i = 1; i <= 2; ++i)
        for (int32_t j = -1; j <= 1; ++j)
            array.SetElement(std::vector<int32_t>{i, j}, Variant(i * 10 + j));
    // The first index varies fastest.
    const int expected[] = {9, 19, 10, 20, 11, 21};
    // GetElementAt takes the flat position, here (i - 1) + 2 * (j + 1). For (2, 0) that is 1 + 2 =
    // 3, where the expected value is 20, the same element that the indexed read below returns.
    for (int64_t k = 0; k < 6; ++k)
        EXPECT_EQ(array.GetElementAt(k), Variant(expected[k])) << k;
    EXPECT_EQ(array.GetElement(std::vector<int32_t>{2, 0}), Variant(20));

    // Covers a first index below and above its bounds, a second index above, and then too few and
    // too many indexes. A wrong number of indexes is reported with the same message as a wrong
    // value.
    const std::vector<int32_t> badIndexes[] = {{0, 0}, {3, 0}, {1, 2}, {1}, {1, 0, 0}};
    for (const auto& indexes : badIndexes) {
        try {
            array.GetElement(indexes);
            ADD_FAILURE();
        } catch (const EVariantError& e) {
            EXPECT_EQ(e.Message(), "Variant or safe array index out of bounds");
        }
    }
    EXPECT_THROW(array.GetElementAt(6), EVariantError);
    EXPECT_THROW(array.LowBound(3), EVariantError);
    // DimCount may be asked of a plain value and answers 0, but ElementCount throws for it, so
    // test the first before calling the second.
    EXPECT_EQ(Variant(1).DimCount(), 0);
    EXPECT_THROW(Variant(1).ElementCount(), EVariantError);
}

TEST(Variant, ElementsKeepTheElementType) {
    // One dimension with the two places 0 and 1, reused for the three arrays below.
    const VarArrayBound bound{0, 1};
    Variant texts = Variant::CreateArray(varOleStr, std::span(&bound, 1));
    EXPECT_EQ(texts.GetElementAt(0), Variant(""));
    // Storing converts to the array's element type, so the integer 5 is read back as the text "5".
    // Untouched text elements hold an empty text, not an empty variant.
    texts.SetElementAt(1, Variant(5));
    EXPECT_EQ(texts.GetElementAt(1), Variant("5"));
    Variant numbers = Variant::CreateArray(varDouble, std::span(&bound, 1));
    numbers.SetElementAt(0, Variant("2.5"));
    EXPECT_EQ(numbers.GetElementAt(0), Variant(2.5));
    // ChangeType lets null through unchanged, but an element of type double has no way to hold it,
    // so the store must fail. An array of variants can hold null, as the lines below show.
    EXPECT_THROW(numbers.SetElementAt(0, Variant::Null()), EVariantTypeCastError);
    EXPECT_THROW(numbers.SetElementAt(0, Variant("x")), EVariantTypeCastError);
    Variant variants = Variant::CreateArray(varVariant, std::span(&bound, 1));
    EXPECT_TRUE(variants.GetElementAt(0).IsEmpty());
    variants.SetElementAt(0, Variant::Null());
    EXPECT_TRUE(variants.GetElementAt(0).IsNull());

    // The length is high - low + 1, which gives -1 for both pairs: -2 - 0 + 1 and 3 - 5 + 1. A
    // pair of 0 and -1 gives 0 and is a valid empty dimension.
    const VarArrayBound bad[][1] = {{{0, -2}}, {{5, 3}}};
    for (const auto& b : bad)
        EXPECT_THROW(Variant::CreateArray(varInteger, b), EVariantError);
    // An array needs at least one dimension and an element type it can store. varEmpty is not one,
    // and neither is varString, though varOleStr is.
    EXPECT_THROW(Variant::CreateArray(varInteger, {}), EVariantError);
    EXPECT_THROW(Variant::CreateArray(varEmpty, std::span(&bound, 1)), EVariantError);
    EXPECT_THROW(Variant::CreateArray(varString, std::span(&bound, 1)), EVariantError);
    // Three dimensions of 100000 places make 10^15 elements, which must be refused up front and
    // not left to a failed allocation.
    const VarArrayBound huge[] = {{0, 99999}, {0, 99999}, {0, 99999}};
    EXPECT_THROW(Variant::CreateArray(varVariant, huge), EVariantError);
    const VarArrayBound empty{0, -1};
    EXPECT_EQ(Variant::CreateArray(varInteger, std::span(&empty, 1)).ElementCount(), 0);
    // An empty dimension makes an array of no elements whatever the other
    // bounds; a negative length anywhere is still refused.
    const VarArrayBound longAndEmpty[] = {{0, 0x7FFFFFFF}, {0, -1}, {0, 0x7FFFFFFF}};
    EXPECT_EQ(Variant::CreateArray(varVariant, longAndEmpty).ElementCount(), 0);
    // The second pair has length -1 and comes after the empty one, so the check of the bounds may
    // not stop at the first zero length.
    const VarArrayBound emptyAndBad[] = {{0, -1}, {5, 3}};
    EXPECT_THROW(Variant::CreateArray(varInteger, emptyAndBad), EVariantError);
}

TEST(Variant, ByteArraysAreCompactBytes) {
    const std::vector<uint8_t> bytes{1, 2, 255};
    Variant array = Variant::CreateByteArray(bytes);
    EXPECT_EQ(array.Type(), 8209);
    EXPECT_EQ(array.LowBound(1), 0);
    EXPECT_EQ(array.HighBound(1), 2);
    // Bytes shows the elements as plain consecutive bytes, in index order and without a variant
    // around each.
    EXPECT_TRUE(std::ranges::equal(array.Bytes(), bytes));
    EXPECT_EQ(array.GetElementAt(2), Variant(uint8_t(255)));
    // Storing into a byte array converts as well: the text "7" becomes the byte 7, and 256, one
    // past the largest byte, raises a range error instead of wrapping to 0.
    array.SetElementAt(0, Variant("7"));
    EXPECT_EQ(array.Bytes()[0], 7);
    EXPECT_THROW(array.SetElementAt(0, Variant(256)), ERangeError);
    // Values that are not byte arrays give an empty view and no exception, so an empty result
    // alone does not prove that the value was a byte array.
    EXPECT_TRUE(Variant(1).Bytes().empty());
    EXPECT_TRUE(Variant::CreateVariantArray({}).Bytes().empty());
}

TEST(Variant, ArraysCopyOnWrite) {
    Variant original = Variant::CreateByteArray(std::vector<uint8_t>{1, 2, 3});
    Variant copy = original;
    // Both ways of writing, the byte view and SetElementAt, have to separate the copy from the
    // original first. The original must still read 1 and 2 afterwards.
    copy.MutableBytes()[0] = 9;
    copy.SetElementAt(1, Variant(8));
    EXPECT_EQ(original.Bytes()[0], 1);
    EXPECT_EQ(original.Bytes()[1], 2);
    EXPECT_EQ(copy.Bytes()[0], 9);
    EXPECT_NE(original, copy);

    // Nested arrays: changing the inner array of a copy leaves the original alone.
    const Variant inner = Variant::CreateVariantArray(std::vector<Variant>{Variant(1), Variant("a")});
    Variant outer = Variant::CreateVariantArray(std::vector<Variant>{inner, Variant::Null()});
    EXPECT_EQ(outer.GetElementAt(0).Type(), varArray | varVariant);
    Variant outerCopy = outer;
    EXPECT_EQ(outer, outerCopy);
    // The inner array is taken out, changed and stored back. The outer copy and the inner array
    // thus each need their own separation, and if either were still shared, "b" would appear in
    // outer or in inner.
    Variant changed = outerCopy.GetElementAt(0);
    changed.SetElementAt(1, Variant("b"));
    outerCopy.SetElementAt(0, changed);
    EXPECT_EQ(outer.GetElementAt(0).GetElementAt(1), Variant("a"));
    EXPECT_EQ(outerCopy.GetElementAt(0).GetElementAt(1), Variant("b"));
    EXPECT_EQ(inner.GetElementAt(1), Variant("a"));
    EXPECT_NE(outer, outerCopy);
}

TEST(Variant, ArrayEquality) {
    // Both arrays have two integer elements of zero and differ in their index range alone, which
    // is enough to make them unequal. Element type and element values count too.
    const VarArrayBound zeroBased{0, 1}, oneBased{1, 2};
    const Variant a = Variant::CreateArray(varInteger, std::span(&zeroBased, 1));
    EXPECT_EQ(a, Variant::CreateArray(varInteger, std::span(&zeroBased, 1)));
    EXPECT_NE(a, Variant::CreateArray(varInteger, std::span(&oneBased, 1)));
    EXPECT_NE(a, Variant::CreateArray(varSmallint, std::span(&zeroBased, 1)));
    Variant b = a;
    b.SetElementAt(1, Variant(1));
    EXPECT_NE(a, b);
}

// ---- references and interfaces

TEST(Variant, ByRefReachesTheTarget) {
    // The reference keeps the address of target and not a copy, as the comparison of addresses
    // shows, so target has to outlive ref.
    Variant target(5);
    Variant ref = Variant::ByRef(&target);
    EXPECT_EQ(ref.Type(), varVariant | varByRef);
    EXPECT_TRUE(ref.IsByRef());
    EXPECT_EQ(&ref.Deref(), &target);
    EXPECT_EQ(ref.AsInteger(), 5);
    EXPECT_EQ(ref.ChangeType(varOleStr), Variant("5"));
    // Assigning through Deref replaces the target's whole value, its type included: the integer
    // becomes a text.
    ref.Deref() = Variant("changed");
    EXPECT_EQ(target, Variant("changed"));
    // The reference follows whatever target holds at the moment. After it is given an array, byte
    // access and the element count go through to that array.
    target = Variant::CreateByteArray(std::vector<uint8_t>{1});
    ref.MutableBytes()[0] = 4;
    EXPECT_EQ(target.Bytes()[0], 4);
    EXPECT_EQ(ref.ElementCount(), 1);
    // A null target gives an empty variant instead of a reference that could not be followed.
    EXPECT_TRUE(Variant::ByRef(nullptr).IsEmpty());
}

// Adds nothing to its base class, so the object offers no IDispatch, which the failing conversions
// below rely on.
class Counted : public TInterfacedObject {};

TEST(Variant, InterfacesAreCounted) {
    auto* object = new Counted;
    // The holder's reference is the first, so the variant brings the count to 2 and its copy to 3.
    // It also keeps the object alive after both variants are gone.
    ComPtr<IUnknown> holder(object);
    {
        Variant v(holder);
        EXPECT_EQ(object->RefCount(), 2);
        Variant copy = v;
        EXPECT_EQ(object->RefCount(), 3);
        EXPECT_EQ(copy.AsUnknown().Get(), holder.Get());
        EXPECT_EQ(v.ChangeType(varUnknown), v);
        // No IDispatch behind it.
        EXPECT_THROW(v.ChangeType(varDispatch), EVariantTypeCastError);
        // Both ways of asking for IDispatch fail for an object without it. The count of 1 after
        // the block shows that the failed attempts left no reference behind.
        EXPECT_THROW(v.AsDispatch(), EVariantTypeCastError);
    }
    EXPECT_EQ(object->RefCount(), 1);
    EXPECT_FALSE(Variant().AsDispatch());
    // An empty variant converts to a null interface and still takes on the Dispatch type.
    EXPECT_EQ(Variant().ChangeType(varDispatch).Type(), varDispatch);
}

TEST(Variant, CurrencyFromDouble) {
    // The second number is the raw count of ten-thousandths, with halves going to the even
    // neighbour: 0.00015 is 1.5 units and gives 2, 0.00025 is 2.5 units and gives 2 as well. Most
    // such decimals have no exact double, so the tie has to be judged on the number's decimal
    // reading and not on its binary error.
    const std::pair<double, int64_t> cases[] = {
        {0.0, 0},
        {1.5, 15000},
        {0.00015, 2},
        {0.00025, 2},
        {-0.00025, -2},
        {0.12345, 1234},
        {0.12355, 1236},
        {123456789.98765, 1234567899876},
        {-922337203685477.0, -9223372036854770000},
    };
    for (const auto& [value, raw] : cases)
        EXPECT_EQ(Currency::FromDouble(value).Value, raw) << value;
    // 1e16 would need 10^20 raw units, beyond the roughly 9.2 * 10^18 that 64 bits hold.
    EXPECT_THROW(Currency::FromDouble(1e16), ERangeError);
    EXPECT_THROW(Currency::FromDouble(NaN), ERangeError);
    EXPECT_EQ(Currency::FromRaw(15000).ToDouble(), 1.5);
}

// "text scale" of a decimal read from a number text; the error's class otherwise.
std::string DecimalOfText(std::string_view text) {
    // Turning the error into its class name lets good and bad texts share one table: "12.50" gives
    // "12.5 1", and "12,5" gives "EConvertError".
    try {
        const Decimal value = Decimal::FromText(text);
        return value.ToText() + " " + std::to_string(value.Scale);
    } catch (const Exception& error) {
        return error.ClassName();
    }
}

// The magnitude has 96 bits, at most 79228162514264337593543950335, and the scale goes up to 28.
// Where both limits meet, places are given up: 7922816251426433759354395033.56 with one place
// would need a magnitude one above the maximum, so it is rounded to a whole number ending in 5034.
// A whole part that is too large cannot be shortened and raises a range error.
TEST(Variant, DecimalsFromTexts) {
    // Texts give their value without trailing zeros.
    const std::pair<const char*, const char*> cases[] = {
        {"12.50", "12.5 1"},
        {" -0.000 ", "0 0"},
        {"+7", "7 0"},
        {"1.5e3", "1500 0"},
        {"2E-3", "0.002 3"},
        {"79228162514264337593543950335", "79228162514264337593543950335 0"},
        {"-79228162514264337593543950335", "-79228162514264337593543950335 0"},
        {"7.9228162514264337593543950335", "7.9228162514264337593543950335 28"},
        // Places beyond 28, or beyond 96 bits, are rounded half to even.
        {"0.12345678901234567890123456789", "0.1234567890123456789012345679 28"},
        {"0.00000000000000000000000000005", "0 0"},
        {"0.00000000000000000000000000015", "0.0000000000000000000000000002 28"},
        {"7922816251426433759354395033.56", "7922816251426433759354395034 0"},
        {"9.9999999999999999999999999999", "10 0"},
        {"1e-30", "0 0"},
        {"79228162514264337593543950336", "ERangeError"},
        {"1e29", "ERangeError"},
        {"12,5", "EConvertError"},
        {"", "EConvertError"},
        {"1.2.3", "EConvertError"},
        {"0x10", "EConvertError"},
    };
    for (const auto& [text, expected] : cases)
        EXPECT_EQ(DecimalOfText(text), expected) << text;
    Decimal value;
    EXPECT_FALSE(Decimal::TryFromText("x", value));
    EXPECT_TRUE(Decimal::TryFromText("-3.25", value));
    // The parts are kept apart: -3.25 is the magnitude 325 with scale 2 and a separate sign flag,
    // so the magnitude itself is never negative.
    EXPECT_EQ(value.Lo64, 325u);
    EXPECT_EQ(value.Scale, 2);
    EXPECT_TRUE(value.Negative);
    // The magnitude's two words as the platform keeps them: 2^64 + 5.
    EXPECT_TRUE(Decimal::TryFromText("18446744073709551621", value));
    EXPECT_EQ(value.Hi32, 1u);
    EXPECT_EQ(value.Lo64, 5u);
}

TEST(Variant, DecimalConversions) {
    const Variant half(Decimal::FromText("2.5"));
    EXPECT_EQ(half.Type(), varDecimal);
    EXPECT_EQ(VarTypeAsText(varDecimal), "Decimal");
    EXPECT_TRUE(half.IsNumeric());
    // Rounding is half to even here too: 1.23455 is 12345.5 currency units and gives 12346, while
    // 1.23445 is 12344.5 units and gives 12344. The double 0.1 becomes exactly 0.1, without the
    // tail of its binary value. The unsigned maximum plus 0.4 still fits, because the fraction is
    // rounded away before the range matters.
    const ChangeCase cases[] = {
        {half, varInteger, Variant(2)},
        {Variant(Decimal::FromText("3.5")), varInteger, Variant(4)},
        {Variant(Decimal::FromText("-2.5")), varInt64, Variant(int64_t(-2))},
        {Variant(Decimal::FromText("18446744073709551615.4")), varUInt64,
         Variant(std::numeric_limits<uint64_t>::max())},
        {Variant(Decimal::FromText("1.23455")), varCurrency, Variant(Currency::FromRaw(12346))},
        {Variant(Decimal::FromText("1.23445")), varCurrency, Variant(Currency::FromRaw(12344))},
        {Variant(Decimal::FromText("0.1")), varDouble, Variant(0.1)},
        {Variant(Decimal::FromText("-12.50")), varOleStr, Variant("-12.5")},
        {Variant(Decimal::FromText("0.00")), varBoolean, Variant(false)},
        {Variant(Decimal::FromText("0.01")), varBoolean, Variant(true)},
        {Variant(Decimal::FromText("39146.5")), varDate, Variant::FromDate(39146.5)},
        {Variant(int64_t(-9223372036854775807 - 1)), varDecimal, Variant(Decimal::FromText("-9223372036854775808"))},
        {Variant(0.1), varDecimal, Variant(Decimal::FromText("0.1"))},
        {Variant(1e20), varDecimal, Variant(Decimal::FromText("100000000000000000000"))},
        {Variant(Currency::FromRaw(-15)), varDecimal, Variant(Decimal::FromText("-0.0015"))},
        {Variant(" 12.50 "), varDecimal, Variant(Decimal::FromText("12.5"))},
        {Variant(true), varDecimal, Variant(Decimal::FromText("-1"))},
        {Variant(), varDecimal, Variant(Decimal())},
        {Variant::Null(), varDecimal, Variant::Null()},
    };
    for (const ChangeCase& c : cases)
        EXPECT_EQ(c.From.ChangeType(c.To), c.Expected) << VarTypeAsText(c.From.Type()) << " -> " << c.To;
    // These are values just past a limit: 2^64 for UInt64, and 922337203685478 for currency, whose
    // largest value is 922337203685477.5807. The 1e30 below exceeds the 96 bits of a decimal.
    EXPECT_THROW(Variant(Decimal::FromText("18446744073709551616")).ChangeType(varUInt64), ERangeError);
    EXPECT_THROW(Variant(Decimal::FromText("922337203685478")).ChangeType(varCurrency), ERangeError);
    EXPECT_THROW(Variant(1e30).ChangeType(varDecimal), ERangeError);
    EXPECT_THROW(Variant(NaN).ChangeType(varDecimal), ERangeError);
    EXPECT_THROW(Variant("x").ChangeType(varDecimal), EVariantTypeCastError);
    EXPECT_EQ(Variant("1.25").AsDecimal(), Decimal::FromText("1.250"));
    // Equal values are equal whatever their scale; no array holds decimals.
    EXPECT_EQ(Variant(Decimal{0, 10, 1, false}), Variant(Decimal{0, 1, 0, false}));
    // Zero has one identity: neither a scale of 3 nor a minus sign sets it apart from the default
    // value.
    EXPECT_EQ((Decimal{0, 0, 3, true}), Decimal());
    // Equality between variants still includes the type, so a decimal 1 is not the integer 1.
    EXPECT_NE(Variant(Decimal::FromText("1")), Variant(1));
    EXPECT_NE(Decimal::FromText("0.1"), Decimal::FromText("0.01"));
    const VarArrayBound bound{0, 1};
    EXPECT_THROW(Variant::CreateArray(varDecimal, std::span(&bound, 1)), EVariantError);
}

} // namespace
} // namespace korvo

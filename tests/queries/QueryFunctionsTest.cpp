// The query functions: their table as the picker shows it, the bodies with
// their null, rounding and range rules, and the wildcard match.
#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <string>

#include "platform/DateTime.h"
#include "platform/Exceptions.h"
#include "queries/QueryFunctions.h"
#include "queries/QueryFunctionsGis.h"
#include "queries/QueryTestSupport.h"
#include "support/MessageOf.h"

namespace korvo::test {
namespace {

// Exercises the query functions at three levels: the descriptor tables, calls by ID or through a
// whole expression, and the wildcard matcher alone. EvaluateQuery() takes the text through
// parsing, binding and evaluation, while CallQueryFunction() and MatchLikePattern() go past the
// parser. The expressions are written for the separators in force while formats_ lives: a
// semicolon between arguments and a comma in numbers. Since formats_ is a member, those settings
// are in place before a test body builds a function space or parses a text.
class QueryFunctionsTest : public ::testing::Test {
protected:
    TQueryFormats formats_;
};

TEST_F(QueryFunctionsTest, TheTablesAsThePickerShowsThem) {
    // Reading the tables needs no GIS context, so a null one will do here.
    const TFunctionSpaceGis space(nullptr);
    ASSERT_EQ(space.GetCategoryCount(), 4);
    EXPECT_EQ(space.GetCategory(0).Name, "Текстовые");
    EXPECT_EQ(space.GetCategory(3).Name, "Дата и время");
    ASSERT_EQ(space.GetFunctionCount(), 56);
    for (int i = 0; i < 56; ++i) {
        const TFuncDesc& function = space.GetFunction(i);
        // IDs start at 1 and indexes at 0, so GetFunction(53) has ID 54. CallQueryFunction() takes
        // the ID, FindFunction() returns the index.
        EXPECT_EQ(function.ID, i + 1);
        // The start value -2 is no possible count of arguments; if just one of the two were filled
        // in, the comparison below would fail.
        int32_t minimum = -2, maximum = -2;
        GetFuncArity(function, minimum, maximum);
        // Each function in this table takes a fixed number of arguments; one with optional
        // arguments would break this check.
        EXPECT_EQ(minimum, maximum) << function.Name;
        // A comma left in the text would mean that the separator of the constant table had not
        // been replaced by the semicolon in force.
        EXPECT_EQ(function.Params.find(','), std::string::npos) << function.Params;
    }
    const TFuncDesc& substring = space.GetFunction(53);
    EXPECT_EQ(substring.Name, "Подстр");
    EXPECT_EQ(substring.CategoryID, 0);
    EXPECT_EQ(substring.Params, "текст; нач_ном; число_литер");
    EXPECT_EQ(substring.Description,
              "Возвращает заданное число символов из строки текста, начиная с указанной позиции");
    EXPECT_EQ(space.GetFunction(1).Description,
              "Возвращает ИСТИНУ, если \"стр\" подобна \"шаблон\"у. ? - один любой символ. * - ноль или любое "
              "количество любых символов. [символы] - символ из списка. [!символы] - символ не из списка");
    EXPECT_EQ(space.GetFunction(20).Description,
              "Возвращает арктангенс координат, в диапазоне от -Pi до Pi. X и Y должны быть в диапазоне от -2^64 "
              "до 2^64. Х <> 0");
    EXPECT_EQ(space.GetFunction(36).Params, "");
    // Names are looked up with regard to case, and a miss gives -1, since 0 is a valid index.
    EXPECT_EQ(space.FindFunction("Пустое"), 0);
    EXPECT_EQ(space.FindFunction("пустое"), -1);
    EXPECT_EQ(space.FindFunction("Правподстр"), 55);
    // The constant table keeps ", "; the copies take the user's separator.
    EXPECT_EQ(QueryFuncDescs()[53].Params, "текст, нач_ном, число_литер");
    // Only a function space built after this line takes the comma, which is why the next check
    // makes a new one instead of using space.
    const TQueryFormats comma(',');
    EXPECT_EQ(TFunctionSpace().GetFunction(53).Params, "текст, нач_ном, число_литер");
}

// Rounding goes half to even: 2.5 gives 2, 3.5 gives 4, and 1250 to hundreds is 12.5 hundreds, so
// 1200. Знак rounds before it looks at the sign, so -0.4 gives 0 and -0.6 gives -1. Целчасть cuts
// towards zero (-2.7 to -2), while Округлвниз goes down (-1.2 to -2). Arctan2 takes X first: (0;
// 1) is the point straight up, hence Pi/2.
TEST_F(QueryFunctionsTest, ValuesOfCalls) {
    // A leap day with a different value in each part, so that a function returning the wrong part
    // is noticed.
    const TDateTime date = EncodeDate(2020, 2, 29) + EncodeTime(13, 45, 30, 0);
    const std::map<std::string, Variant> values{{"D", Variant::FromDate(date)}};
    // Text positions count from 1 and in characters, not bytes: Подстр('abcdef'; 3; 2) is "cd" and
    // Подстр('поле'; 2; 10) is "оле". A start of 0 acts as 1, a start past the end gives an empty
    // text, and a count that is too large stops at the end. Длстр(12,5) is 4 because the number is
    // first turned into text with the user's comma.
    const struct {
        const char* Text;
        // The type counts as well as the value: Округл gives an int32 with 0 digits and a double
        // with any other count tested here.
        Variant Expected;
    } cases[] = {
        {"Пустое(Пусто())", Variant(true)},
        {"Пустое('')", Variant(false)},
        {"Подобна('abc'; 'a*')", Variant(true)},
        {"Время(1; 2; 3)", Variant::FromDate(EncodeTime(1, 2, 3, 0))},
        {"Время(1,5; 2; 3)", Variant::FromDate(EncodeTime(2, 2, 3, 0))}, // 1.5 rounds to even 2
        {"Дата(2020; 2; 29)", Variant::FromDate(EncodeDate(2020, 2, 29))},
        {"Час({D})", Variant(int32_t(13))},
        {"Минуты({D})", Variant(int32_t(45))},
        {"Секунды({D})", Variant(int32_t(30))},
        {"Год({D})", Variant(int32_t(2020))},
        {"Месяц({D})", Variant(int32_t(2))},
        {"День({D})", Variant(int32_t(29))},
        {"Год('03.04.2021')", Variant(int32_t(2021))},
        {"Abs(-2)", Variant(2.0)},
        {"Sin(0)", Variant(0.0)},
        {"Cos(0)", Variant(1.0)},
        {"Tan(0)", Variant(0.0)},
        {"Arcsin(1)", Variant(std::numbers::pi / 2)},
        {"Arccos(1)", Variant(0.0)},
        {"Arctan(0)", Variant(0.0)},
        {"Arctan2(0; 1)", Variant(std::numbers::pi / 2)},
        {"Arctan2(1; 0)", Variant(0.0)},
        {"Exp(0)", Variant(1.0)},
        {"Ln(1)", Variant(0.0)},
        {"Log(8; 2)", Variant(3.0)},
        {"Log10(1000)", Variant(3.0)},
        {"Log2(8)", Variant(3.0)},
        {"Градусы(Пи())", Variant(180.0)},
        {"Радианы(180)", Variant(std::numbers::pi)},
        {"Знак(-0,4)", Variant(int32_t(0))},
        {"Знак(-0,6)", Variant(int32_t(-1))},
        {"Знак(7)", Variant(int32_t(1))},
        {"Корень(9)", Variant(3.0)},
        {"Округл(2,5; 0)", Variant(int32_t(2))},
        {"Округл(3,5; 0)", Variant(int32_t(4))},
        {"Округл(1,2345; 2)", Variant(1.23)},
        {"Округл(1234; -2)", Variant(1200.0)},
        {"Округл(1250; -2)", Variant(1200.0)},
        {"Длстр('Лес и поле')", Variant(int32_t(10))},
        {"Длстр(12,5)", Variant(int32_t(4))},
        {"Значен('1,5')", Variant(1.5)},
        {"Значен('1.5')", Variant(1.5)},
        {"Текст(2,5)", Variant("2,5")},
        {"Текст(1 / 3)", Variant("0,333333333333333")},
        {"Прописн('лес Ёж z')", Variant("ЛЕС ЁЖ Z")},
        {"Строчн('ЛЕС ЁЖ Z')", Variant("лес ёж z")},
        {"Если(1 = 1; 'да'; 'нет')", Variant("да")},
        {"Если(0; 'да'; 'нет')", Variant("нет")},
        {"Истина()", Variant(true)},
        {"Ложь()", Variant(false)},
        {"Пусто()", Variant::Null()},
        {"Сжпробелы('  a   b  ')", Variant("a b")},
        {"Сжпробелы('a\t\tb')", Variant("a\t\tb")},
        {"Cosh(0)", Variant(1.0)},
        {"Sinh(0)", Variant(0.0)},
        {"Tanh(0)", Variant(0.0)},
        {"Arccosh(1)", Variant(0.0)},
        {"Arcsinh(0)", Variant(0.0)},
        {"Arctanh(0)", Variant(0.0)},
        {"Степень(-8; 3)", Variant(-512.0)},
        {"Степень(2; -1)", Variant(0.5)},
        {"Степень(2; 0,5)", Variant(std::sqrt(2.0))},
        {"Округлвверх(1,2)", Variant(int32_t(2))},
        {"Округлвверх(-1,2)", Variant(int32_t(-1))},
        {"Округлвниз(-1,2)", Variant(int32_t(-2))},
        {"Целчасть(-2,7)", Variant(-2.0)},
        {"Дробчасть(-2,5)", Variant(-0.5)},
        {"Пи()", Variant(3.1415926535897932385)},
        {"Подстр('abcdef'; 0; 2)", Variant("ab")},
        {"Подстр('abcdef'; 3; 2)", Variant("cd")},
        {"Подстр('abc'; 5; 1)", Variant("")},
        {"Подстр('abc'; 2; 0)", Variant("")},
        {"Подстр('поле'; 2; 10)", Variant("оле")},
        {"Левподстр('поле'; 2)", Variant("по")},
        {"Левподстр('abc'; -1)", Variant("")},
        {"Правподстр('abc'; 5)", Variant("abc")},
        {"Правподстр('поле'; 2)", Variant("ле")},
        {"Правподстр('abc'; 0)", Variant("")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Text);
        const Variant value = EvaluateQuery(c.Text, {{"D", values.at("D")}});
        // Compared on its own, so that an int32 2 in place of a double 2.0 fails whatever the
        // variant's == makes of mixed types.
        EXPECT_EQ(value.Type(), c.Expected.Type());
        // Results such as Arcsin(1) may differ from the constant in the last bits.
        // EXPECT_DOUBLE_EQ allows 4 units in the last place; all other types must be equal
        // exactly.
        if (value.Type() == varDouble && c.Expected.Type() == varDouble)
            EXPECT_DOUBLE_EQ(value.AsDouble(), c.Expected.AsDouble());
        else
            EXPECT_TRUE(value == c.Expected) << QueryToText(value);
    }
}

// Puts a null into each argument position in turn, with 1 in the others. This binds Если too: with
// condition 1 and a null third argument the result is null, although the second argument would
// have been chosen. A new function that accepts nulls needs an exception here, as Пустое has.
TEST_F(QueryFunctionsTest, NullInNullOut) {
    const TFunctionSpace space;
    for (int i = 0; i < space.GetFunctionCount(); ++i) {
        const TFuncDesc& function = space.GetFunction(i);
        // Without arguments there is no position to put a null in.
        if (function.MinArgs == 0) continue;
        for (int nullAt = 0; nullAt < function.MinArgs; ++nullAt) {
            std::vector<Variant> arguments(size_t(function.MinArgs), Variant(int32_t(1)));
            arguments[size_t(nullAt)] = Variant::Null();
            // Filled beforehand, so a function that returns early without writing its result is
            // caught by the 5 left behind.
            Variant result(int32_t(5));
            CallQueryFunction(function.ID, arguments, result);
            SCOPED_TRACE(function.Name);
            if (function.Name == "Пустое")
                EXPECT_TRUE(result == Variant(true));
            else
                EXPECT_TRUE(result.IsNull());
        }
    }
}

// Domain errors and overflow follow IEEE arithmetic instead of raising, so one odd row does not
// stop a query. The NaN results need isnan, because NaN is not equal even to itself.
TEST_F(QueryFunctionsTest, FloatingPointNeverFails) {
    EXPECT_TRUE(std::isnan(EvaluateQuery("Корень(-1)").AsDouble()));
    EXPECT_TRUE(std::isnan(EvaluateQuery("Arcsin(2)").AsDouble()));
    EXPECT_EQ(EvaluateQuery("Ln(0)").AsDouble(), -INFINITY);
    // A negative base works with a whole exponent, as Степень(-8; 3) gives -512, but with 1/3 the
    // result is NaN and not the real cube root -2.
    EXPECT_TRUE(std::isnan(EvaluateQuery("Степень(-8; 1/3)").AsDouble()));
    EXPECT_EQ(EvaluateQuery("Степень(0; -1)").AsDouble(), INFINITY);
    // The logarithm of the base 1 is 0, so the quotient ln 8 / ln 1 is infinite.
    EXPECT_EQ(EvaluateQuery("Log(8; 1)").AsDouble(), INFINITY);
    // The largest double is about e^709.8, so e^1000 overflows to infinity.
    EXPECT_EQ(EvaluateQuery("Exp(1000)").AsDouble(), INFINITY);
}

// Arguments that cannot be converted do raise, unlike the floating-point cases above. The value
// 3e9 is used because it lies past the int32 limit 2147483647: rounding results, digit counts and
// whole exponents have to fit that type.
TEST_F(QueryFunctionsTest, ConversionAndRangeErrors) {
    const struct {
        const char* Text;
        const char* Message;
    } cases[] = {
        {"Время(25; 0; 0)", "Invalid argument to time encode"},
        {"Дата(2020; 2; 30)", "Invalid argument to date encode"},
        {"Значен('abc')", "'abc' is not a valid floating point value"},
        {"Abs('x')", "'x' is not a valid floating point value"},
        {"Год('32.01.2020')", "'32.01.2020' is not a valid date and time"},
        {"Степень(2; 3e9)", "Range check error"},
        {"Округл(3e9; 0)", "Range check error"},
        {"Округлвверх(3e9)", "Range check error"},
        {"Округлвниз(-3e9)", "Range check error"},
        {"Округл(1; 3e9)", "Range check error"},
        {"Подобна('a'; 'a[b')", "В функции \"Подобна\" ожидается символ ]"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Text);
        EXPECT_EQ(MessageOf<Exception>([&] { EvaluateQuery(c.Text); }), c.Message);
    }
    Variant result;
    // Valid IDs run from 1 to 56, so 57 and 0 are the nearest misses on either side.
    EXPECT_EQ(MessageOf<Exception>([&] { CallQueryFunction(57, {}, result); }), "Неизвестная функция");
    EXPECT_EQ(MessageOf<Exception>([&] { CallQueryFunction(0, {}, result); }), "Неизвестная функция");
}

// The clock is read three times, so the values are not compared with one another: midnight may
// pass between two reads. Each is checked for its form instead, whole days before the point and
// the time of day after it.
TEST_F(QueryFunctionsTest, TheClockFunctions) {
    const double now = EvaluateQuery("Тдатавремя()").AsDouble();
    const double time = EvaluateQuery("Сейчас()").AsDouble();
    const double today = EvaluateQuery("Сегодня()").AsDouble();
    EXPECT_GT(now, 1.0);                   // has a date part
    EXPECT_TRUE(time >= 0 && time < 1.0); // has none
    EXPECT_EQ(today, std::floor(today));
    // AsDouble() above would hide the type, and the result has to stay a date for comparisons and
    // output.
    EXPECT_EQ(EvaluateQuery("Тдатавремя()").Type(), varDate);
}

struct TLikeCase {
    const char* Text;
    const char* Pattern;
    // Not looked at for the pattern "[", which raises instead of giving an answer.
    bool Expected;
};

// One star matches an empty stretch, but a run of two or more needs at least one character: "a**"
// refuses "a" and takes "ab", and "a***" does the same, so a third star asks for no more. An empty
// set "[]" matches no character. In "[!]" the mark has no list after it and stands for itself, so
// "a[!]" matches "a!". A "]" outside a set is an ordinary character. The whole text must match,
// with regard to case.
TEST_F(QueryFunctionsTest, Wildcards) {
    const TLikeCase cases[] = {
        {"abc", "a*", true},    {"abc", "a?c", true},   {"ABC", "a*", false},  {"ab", "a[bc]", true},
        {"ad", "a[!bc]", true}, {"ab", "a[!bc]", false}, {"a", "a?", false},   {"a", "a[!x]", false},
        {"", "*", true},        {"", "", true},         {"a", "", false},      {"", "a", false},
        {"a", "a**", false},    {"ab", "a**", true},    {"abc", "*c", true},   {"abc", "*b", false},
        {"abc", "*b*", true},   {"Лес", "Л?с", true},   {"лес", "Л*", false},  {"a]", "a]", true},
        {"ab", "a[]b", false},  {"a!", "a[!]", true},   {"x", "[", false},
        {"a", "a***", false},   {"ab", "a***", true},   {"ac", "a**c", true},  {"a", "a**c", false},
        {"abc", "*?*", true},   {"", "**", false},      {"x", "**", true},
    };
    for (const TLikeCase& c : cases) {
        SCOPED_TRACE(std::string(c.Text) + " ~ " + c.Pattern);
        // Compared as a string_view, since == on two char pointers would compare addresses.
        if (std::string_view(c.Pattern) == "[") {
            EXPECT_EQ(MessageOf<Exception>([&] { MatchLikePattern(c.Text, c.Pattern); }),
                      "В функции \"Подобна\" ожидается символ ]");
            continue;
        }
        EXPECT_EQ(MatchLikePattern(c.Text, c.Pattern), c.Expected);
    }
    // An unclosed set that the match never reaches raises nothing.
    EXPECT_FALSE(MatchLikePattern("x", "a[b"));
    // Running out of text does not spare an unclosed set: it stands where the match is, so it is
    // read and raises, although no character is left to test against it.
    EXPECT_EQ(MessageOf<Exception>([] { MatchLikePattern("", "[b"); }), "В функции \"Подобна\" ожидается символ ]");
}

TEST_F(QueryFunctionsTest, ACraftedPatternCannotHangTheMatch) {
    // 40 stars, one a each, against 10,000 characters of a with no final b:
    // the plain backtracking match would try about 10,000^40 ways.
    std::string pattern;
    for (int i = 0; i < 40; ++i) pattern += "*a";
    const std::string text(10000, 'a');
    // The final b occurs nowhere in the text, so the matcher has to prove failure, the costly
    // case. A change that brings back nested backtracking would show here as a test that does not
    // finish.
    EXPECT_FALSE(MatchLikePattern(text, pattern + "b"));
    // The same 40 pairs without the b: 40 letters are matched by the pattern and the stars take up
    // the remaining 9,960.
    EXPECT_TRUE(MatchLikePattern(text, pattern));
    EXPECT_TRUE(MatchLikePattern(text + "b", pattern + "b"));
    // One letter fewer than the 40 the pattern asks for, so this fails even with each star left
    // empty.
    EXPECT_FALSE(MatchLikePattern(std::string(39, 'a'), pattern));
    // Runs of stars cost one star each.
    EXPECT_TRUE(MatchLikePattern(text + "b", std::string(10000, '*') + "b"));
    // The text has no b, so the match fails however the long runs on both sides of it are divided.
    EXPECT_FALSE(MatchLikePattern(text, std::string(10000, '*') + "b" + std::string(10000, '*')));
}

} // namespace
} // namespace korvo::test

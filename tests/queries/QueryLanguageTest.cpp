// The query language: literals, precedence, null logic, comparisons by the
// kinds of the values, text order by windows-1251 codes, separators of the
// user's forms, and the parse and binding errors with their positions.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "platform/DateTime.h"
#include "platform/Exceptions.h"
#include "queries/QueryTestSupport.h"
#include "support/MessageOf.h"

namespace korvo::test {
namespace {

// Checks the query language from text to value, and the errors raised on the way.
// ParseQueryExpression() is used where syntax and error positions matter; CompileQuery() also
// binds functions and fields, and its result can be evaluated repeatedly. ValuesOf() reaches the
// field values behind a compiled expression, so a test can change them between evaluations or
// count how often they were read. The separators come from formats_, which must exist before a
// text is parsed.
class QueryLanguageTest : public ::testing::Test {
protected:
    TQueryFormats formats_;
};

struct TValueCase {
    const char* Text;
    Variant Expected; // type and value
};

// Operators of one rank group from the left: 2 - 3 - 4 is -5 and 8 / 2 / 2 is 2. Division gives a
// double even when it comes out whole, and an int32 sum that overflows widens to int64. With a
// null, = and <> still answer true or false, while <, + and the unary minus give null. Text
// against a number compares as numbers, so '10' > 9 holds; text against text compares by
// characters, so '10' > '9' does not.
TEST_F(QueryLanguageTest, ValuesOfExpressions) {
    // True counts as -1 in comparisons, which is why -1 = Истина() holds and Истина() < Ложь() is
    // true. И gives false as soon as one side is false, and ИЛИ true as soon as one side is true,
    // even beside a null; otherwise the null wins. A text literal without its closing quote runs
    // to the end of the query.
    const TValueCase cases[] = {
        {"1 + 2 * 3", Variant(int32_t(7))},
        {"2 - 3 - 4", Variant(int32_t(-5))},
        {"8 / 2 / 2", Variant(2.0)},
        {"-(-1)", Variant(int32_t(1))},
        {"- - + 1", Variant(int32_t(1))},
        {"(1 + 2) * 3", Variant(int32_t(9))},
        {"7 / 2", Variant(3.5)},
        {"1,5 + 1", Variant(2.5)},
        {"1.5e1", Variant(15.0)},
        {"$1F", Variant(int32_t(31))},
        {"1\r\n+\n2\t", Variant(int32_t(3))},
        {"2147483647 + 1", Variant(int64_t(2147483648))},
        {"'a' + \"b\"", Variant("ab")},
        {"'1,5' * 2", Variant(3.0)},
        {"'It''s'", Variant("It's")},
        {"''''", Variant("'")},
        {"\"a\"\"b\"", Variant("a\"b")},
        {"'' + 'x'", Variant("x")},
        {"'open", Variant("open")},
        {"НЕ НЕ Истина()", Variant(true)},
        {"не Ложь()", Variant(true)},
        {"НЕ Пусто()", Variant::Null()},
        {"Пусто() = Пусто()", Variant(true)},
        {"Пусто() <> Пусто()", Variant(false)},
        {"Пусто() = 1", Variant(false)},
        {"Пусто() <> 1", Variant(true)},
        {"Пусто() < 1", Variant::Null()},
        {"Пусто() + 1", Variant::Null()},
        {"-Пусто()", Variant::Null()},
        {"Ложь() И Пусто()", Variant(false)},
        {"Пусто() И Ложь()", Variant(false)},
        {"Истина() И Пусто()", Variant::Null()},
        {"Истина() ИЛИ Пусто()", Variant(true)},
        {"Пусто() ИЛИ Ложь()", Variant::Null()},
        {"Истина() и Ложь() или Истина()", Variant(true)},
        {"Ложь() ИЛИ Истина() И Ложь()", Variant(false)},
        {"1 + 2 = 3 И 2 * 2 = 4", Variant(true)},
        {"1 < 2", Variant(true)},
        {"2 <= 2", Variant(true)},
        {"3 >= 4", Variant(false)},
        {"3 > 4", Variant(false)},
        {"3 <> 4", Variant(true)},
        {"'abc' = 'ABC'", Variant(false)},
        {"'abc' <> 'ABC'", Variant(true)},
        {"'b' > 'a'", Variant(true)},
        {"'10' > 9", Variant(true)},
        {"'10' > '9'", Variant(false)},
        {"-1 = Истина()", Variant(true)},
        {"Истина() = 'true'", Variant(true)},
        {"Истина() < Ложь()", Variant(true)},
        {"2,5 = '2,5'", Variant(true)},
        {"Дата(2020; 1; 2) > '01.01.2020'", Variant(true)},
        {"Дата(2020; 1; 2) = '02.01.2020 00:00'", Variant(true)},
        {"Степень(2,5;2)", Variant(6.25)},
        {"Если(Пусто(); 1; 2)", Variant::Null()},
    };
    for (const TValueCase& c : cases) {
        SCOPED_TRACE(c.Text);
        const Variant value = EvaluateQuery(c.Text);
        // The type is checked apart from the value, because 2 and 2.0 look alike in the language
        // but tell whether an operator kept integers or went over to double.
        EXPECT_EQ(value.Type(), c.Expected.Type());
        EXPECT_TRUE(value == c.Expected) << QueryToText(value);
    }
}

TEST_F(QueryLanguageTest, EmptyQueriesHaveNoRootAndAreNeverTrue) {
    for (const char* text : {"", "  \r\n\t "}) {
        const auto expression = CompileQuery(text);
        EXPECT_EQ(expression->Root(), nullptr);
        // Starts as 1 so that Evaluate() has to overwrite it with null; an early return for the
        // missing root would leave the 1.
        Variant value(1);
        expression->Evaluate(value);
        EXPECT_TRUE(value.IsNull());
        EXPECT_FALSE(expression->IsTrue());
    }
}

// Division by zero follows IEEE rules and raises nothing. That matters because Если computes both
// branches: with {T.A} = 0 the unused branch 1 / {T.A} is worked out as infinity and dropped. If
// division raised, such a guard could not protect a row.
TEST_F(QueryLanguageTest, DivisionByZeroGivesInfinityAndEveryOperandIsEvaluated) {
    EXPECT_EQ(EvaluateQuery("1 / 0").AsDouble(), std::numeric_limits<double>::infinity());
    EXPECT_EQ(EvaluateQuery("-1 / 0").AsDouble(), -std::numeric_limits<double>::infinity());
    EXPECT_TRUE(std::isnan(EvaluateQuery("0 / 0").AsDouble()));

    const auto guarded = CompileQuery("Если({T.A} <> 0; 1 / {T.A}; 0)", {{"T.A", Variant(int32_t(0))}});
    Variant value;
    guarded->Evaluate(value);
    EXPECT_TRUE(value == Variant(int32_t(0)));
    // One read is for the condition and one for the division.
    EXPECT_EQ(ValuesOf(*guarded).Reads, 2); // the division was computed too

    // No short circuit: the right side of a false conjunction is read.
    const auto conjunction = CompileQuery("Ложь() И {T.A} = 1 ИЛИ Истина() ИЛИ {T.B} = 1");
    EXPECT_TRUE(conjunction->IsTrue());
    // One read for each field, although Истина() in the middle already settles the result.
    // Skipping operands would lower this count and also hide conversion errors in the skipped
    // part.
    EXPECT_EQ(ValuesOf(*conjunction).Reads, 2);
}

// НЕ covers the whole comparison that follows it, so НЕ {T.A} = 1 means НЕ ({T.A} = 1).
TEST_F(QueryLanguageTest, NegationBindsLooserThanComparisons) {
    const auto expression = CompileQuery("НЕ {T.A} = 1", {{"T.A", Variant(int32_t(1))}});
    EXPECT_FALSE(expression->IsTrue());
    // The expression is not compiled again: fields are read at each evaluation, so one compiled
    // query can serve many rows.
    ValuesOf(*expression).Values["T.A"] = Variant(int32_t(2));
    EXPECT_TRUE(expression->IsTrue());
    ValuesOf(*expression).Values["T.A"] = Variant::Null();
    EXPECT_TRUE(expression->IsTrue()); // null = 1 is false, not null
}

TEST_F(QueryLanguageTest, TextsCompareByWindows1251Codes) {
    // windows-1251: Ё A8 < ё B8 < е E5 < я FF (code points: Ё < е < я < ё).
    EXPECT_TRUE(EvaluateQuery("'Ё' < 'ё'") == Variant(true));
    // This pair and the one with 'я' and 'ё' tell the two orders apart: by code points ё (U+0451)
    // comes after both е (U+0435) and я (U+044F), and both checks would fail.
    EXPECT_TRUE(EvaluateQuery("'ё' < 'е'") == Variant(true));
    EXPECT_TRUE(EvaluateQuery("'е' < 'я'") == Variant(true));
    EXPECT_TRUE(EvaluateQuery("'я' > 'ё'") == Variant(true));
    EXPECT_TRUE(EvaluateQuery("'Z' < 'a'") == Variant(true));
    EXPECT_TRUE(EvaluateQuery("'ab' < 'abc'") == Variant(true));
}

// Covers value types that come from database fields and not from literals. T.L is 5000000000 so
// that a cut to 32 bits would show: it would leave 705032704, which is not greater than
// 2147483647. The fractions 1.5 and 0.5 are exact in binary, so the float and currency comparisons
// need no tolerance.
TEST_F(QueryLanguageTest, FieldValuesCompareByTheirKinds) {
    const std::map<std::string, Variant> values{
        {"T.C", Variant(Currency::FromDouble(1.5))}, {"T.L", Variant(int64_t(5000000000))},
        {"T.D", Variant::FromDate(EncodeDate(2021, 3, 4))}, {"T.S", Variant(float(0.5))},
        {"T.W", Variant(uint16_t(7))}};
    const struct {
        const char* Text;
        bool Expected;
    } cases[] = {
        {"{T.C} = 1,5", true},          {"{T.C} > 1", true},
        {"{T.L} > 2147483647", true},   {"{T.L} = '5000000000'", true},
        {"{T.D} = '04.03.2021'", true}, {"{T.D} < Дата(2021; 3; 5)", true},
        {"{T.S} = 0,5", true},          {"{T.W} = 7", true},
        {"{T.W} + {T.L} > {T.L}", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Text);
        EXPECT_EQ(CompileQuery(c.Text, values)->IsTrue(), c.Expected);
    }
}

// A conversion that fails raises instead of giving null or false, and the message names the
// offending text where a number was wanted.
TEST_F(QueryLanguageTest, ATextThatIsNoNumberOrBooleanFailsTheRow) {
    EXPECT_EQ(MessageOf<EConvertError>([] { EvaluateQuery("'abc' > 1"); }),
              "'abc' is not a valid floating point value");
    EXPECT_EQ(MessageOf<EConvertError>([] { EvaluateQuery("'abc' * 2"); }),
              "'abc' is not a valid floating point value");
    // A text is a valid query by itself; the error comes when its value is needed as a condition.
    EXPECT_EQ(MessageOf<EConvertError>([] { CompileQuery("'abc'")->IsTrue(); }),
              "Could not convert variant of type (OleStr) into type (Boolean)");
    EXPECT_TRUE(CompileQuery("'1'")->IsTrue());
    EXPECT_FALSE(CompileQuery("0")->IsTrue());
    // A literal without a fraction must fit in 32 bits, although a computed sum may grow to int64.
    EXPECT_EQ(MessageOf<EConvertError>([] { EvaluateQuery("99999999999"); }),
              "'99999999999' is not a valid integer value");
    EXPECT_EQ(MessageOf<EConvertError>([] { EvaluateQuery("1 + $1FFFFFFFF"); }),
              "'$1FFFFFFFF' is not a valid integer value");
    // Eight hex digits are taken as the 32-bit pattern, so $FFFFFFFF is -1; a ninth digit, as in
    // $1FFFFFFFF above, is refused.
    EXPECT_TRUE(EvaluateQuery("$FFFFFFFF") == Variant(int32_t(-1)));
}

// Spaces, dots and parentheses belong to the name up to the brace. Without a closing brace the
// name runs to the end of the text, so the second reference is T.open.
TEST_F(QueryLanguageTest, FieldReferencesRunToTheClosingBrace) {
    const auto expression = CompileQuery("{Свойства.Код угодья (старый)} = 'x' ИЛИ {T.open",
                                         {{"Свойства.Код угодья (старый)", Variant("x")}});
    EXPECT_TRUE(expression->IsTrue());
    EXPECT_EQ(ValuesOf(*expression).Values.count("T.open"), 1u);
}

struct TParseErrorCase {
    const char* Text;
    const char* Message;
    // Counted from 0 and in characters, not UTF-8 bytes: "Истина() И" ends at position 10, though
    // it takes 17 bytes.
    int32_t Position;
};

// Comparisons do not chain: in "{T.A} = 1 = 2" the second = at position 10 is left over, and
// inside parentheses the same remainder is reported as a missing ')'. НЕ cannot stand as an
// operand of +, so the value is missed at its place. A function name without parentheses is no
// value and is reported at its start, even when more text follows.
TEST_F(QueryLanguageTest, ParseErrorsWithTheirPositions) {
    const TParseErrorCase cases[] = {
        {"{T.A} = 1 = 2", "Ожидается оператор в выражении", 10},
        {"1 2", "Ожидается оператор в выражении", 2},
        {"Истина() Ложь()", "Ожидается оператор в выражении", 9},
        {"({T.A} = 1 = 2)", "Ожидается: ')'", 11},
        {"(1 + 2", "Ожидается: ')'", 6},
        {"1 +", "Ошибка в выражении: ожидается значение", 3},
        {"1 + НЕ {T.A}", "Ошибка в выражении: ожидается значение", 4},
        {"Пи", "Ошибка в выражении: ожидается значение", 0},
        {"Пи + 1", "Ошибка в выражении: ожидается значение", 0},
        {"#", "Ошибка в выражении: ожидается значение", 0},
        {"$", "Ошибка в выражении: ожидается значение", 0},
        {"Степень(2 3)", "Ожидается: ';'", 10},
        {"Степень(2;", "Ошибка в выражении: ожидается значение", 10},
        {"Истина() И", "Ошибка в выражении: ожидается значение", 10},
    };
    for (const TParseErrorCase& c : cases) {
        SCOPED_TRACE(c.Text);
        TStrParser parser(c.Text);
        try {
            ParseQueryExpression(parser, true, true);
            // Without this line a text that parsed without error would pass unnoticed, as the
            // checks stand in the catch block.
            ADD_FAILURE() << "no error";
        } catch (const EStrParser& error) {
            EXPECT_EQ(error.Message(), c.Message);
            EXPECT_EQ(error.Position(), c.Position);
        }
    }
}

TEST_F(QueryLanguageTest, WithoutRequireEndTheRestIsLeftToTheCaller) {
    TStrParser parser("1 + 2 ) rest");
    const TCpAtomPtr root = ParseQueryExpression(parser, false, false);
    ASSERT_NE(root, nullptr);
    // The parser stops at the ')' and has already passed the space before it: "1 + 2 " fills
    // positions 0 to 5. A caller can go on reading from there.
    EXPECT_EQ(parser.CharPosition(), 6);
}

// These errors come from compiling, before any row is evaluated. Function names keep their case,
// so "пустое" is unknown although Пустое exists, while the operators accept both НЕ and не.
TEST_F(QueryLanguageTest, BindingErrors) {
    const struct {
        const char* Text;
        const char* Message;
    } cases[] = {
        {"Пи(1)", "Функция \"Пи\" должна получать не более 0 параметров"},
        {"Степень(2)", "Функция \"Степень\" должна получать не менее 2 параметров"},
        {"пустое(1)", "Неизвестная функция \"пустое\""},
        {"1 + Нет()", "Неизвестная функция \"Нет\""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Text);
        EXPECT_EQ(MessageOf<Exception>([&] { CompileQuery(c.Text); }), c.Message);
    }
}

TEST_F(QueryLanguageTest, TheListSeparatorOfTheUsersForms) {
    // Replaces the semicolon of the fixture for the texts parsed from here on.
    const TQueryFormats comma(',');
    // "2,3" is the number 2.3: one argument only.
    EXPECT_EQ(MessageOf<Exception>([] { CompileQuery("Степень(2,3)"); }),
              "Функция \"Степень\" должна получать не менее 2 параметров");
    // The space before the comma ends the number 2, so the comma is free to separate the arguments
    // and the result is 2 to the power 3.
    EXPECT_TRUE(EvaluateQuery("Степень(2 , 3)") == Variant(8.0));
    // The semicolon is not kept as a second choice: with the comma in force it is refused, so a
    // stored query depends on the separators it was written with.
    TStrParser parser("Степень(2;3)");
    EXPECT_EQ(MessageOf<EStrParser>([&] { ParseQueryExpression(parser, true, true); }), "Ожидается: ','");
}

} // namespace
} // namespace korvo::test

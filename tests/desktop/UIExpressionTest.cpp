// The condition expressions: tokens, grammar, truth rules, overflow and
// division errors, argument lists of mixed items, shared named holders and
// the text form.
#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <memory>
#include <string>

#include "base/ZeSysUtils.h"
#include "desktop/UIContexts.h"
#include "platform/Lists.h"
#include "platform/Variant.h"
#include "support/MessageOf.h"

namespace korvo::test {
namespace {

class UIExpressionTest : public ::testing::Test {
protected:
    // The values come first because names are looked up while an expression is tokenized, not when
    // it is evaluated. They all start at 0.
    UIExpressionTest() {
        a_ = context_.AddValue("A");
        b_ = context_.AddValue("B");
        pva_ = context_.AddValue("ProjectViewActive");
        count_ = context_.AddValue("SelectedObjectCount");
        cyrillic_ = context_.AddValue("Выбрано");
        min_ = context_.AddValue("Min");
    }

    // Only tokenizes: the result has no computed value until UpdateValue is called. The expression
    // looks names up in the fixture's list and must not outlive context_.
    std::unique_ptr<TExpression> Build(std::initializer_list<TVarRec> args) {
        auto expression = std::make_unique<TExpression>(&context_.Values());
        expression->AddTokens(args);
        return expression;
    }

    // The value, or "<class>: <message>" of what building or evaluating raised.
    std::string Evaluate(const std::string& text) {
        std::string result;
        // Building and evaluating run in the same guarded call, so a row of the table can expect
        // an error from either step. The result is filled last and is used only when nothing was
        // raised.
        const std::string error = ErrorOf([&] {
            auto expression = Build({text});
            expression->UpdateValue();
            result = std::to_string(expression->Value());
        });
        return error == "(no error)" ? result : error;
    }

    // Each token: a holder's text form, an operator's "#code".
    static std::string Describe(const TExpression& expression) {
        std::string text;
        for (int i = 0; i < expression.GetCount(); ++i) {
            const TExpressionToken* token = expression.GetToken(i);
            // The "#" keeps an operator's code apart from a number: "(" reads as #1 and the
            // literal as 1.
            const auto* op = dynamic_cast<const TOperator*>(token);
            text += op ? "#" + std::to_string(op->Code()) + " " : token->AsText() + " ";
        }
        return text;
    }

    TUIContext context_;
    // Plain pointers to values that the context owns; the tests use them to change operands and to
    // check that a token is the very same object.
    TUIContextValue* a_;
    TUIContextValue* b_;
    TUIContextValue* pva_;
    TUIContextValue* count_;
    TUIContextValue* cyrillic_;
    TUIContextValue* min_;
};

// The error texts shared by the tables. The missing parenthesis and the bad operand come from
// ParseValue; the trailing error is raised when a whole expression was read and tokens are left
// over.
const std::string kNoClosing = "EInternal: Внутренняя ошибка: Не хватает закрывающей скобки (ParseValue)";
const std::string kBadValue = "EInternal: Внутренняя ошибка: Некорректное значение (ParseValue)";
const std::string kTrailing = "EInternal: Внутренняя ошибка: Ошибка в выражении. (TExpression.UpdateValue)";
const std::string kOverflow = "EIntOverflow: Integer overflow";
const std::string kZeroDivide = "EZeroDivide: Division by zero";
const std::string kInvalidChar = "Exception: Invalid character";

// Each row is built and evaluated on its own against A=1, B=2, SelectedObjectCount=1, Выбрано=5
// and Min, so the order of the rows does not matter.
TEST_F(UIExpressionTest, GrammarTruthAndArithmetic) {
    a_->SetValue(1);
    b_->SetValue(2);
    count_->SetValue(1);
    cyrillic_->SetValue(5);
    // The lowest integer cannot be written as a literal: the minus is a separate operator, and
    // 2147483648 alone is already too large. A value brings it in for the overflow rows.
    min_->SetValue(std::numeric_limits<int32_t>::min());
    // "and" and "or" take only positive operands as true, so "-1 and 1" is 0, while "not" tests
    // for zero, so "not -1" is 0 too. "not" binds looser than a comparison: "not B = 1" with B=2
    // is not (2 = 1), which is 1. "and" binds tighter than "or", and both sides are always
    // computed, so "1 or 1 / 0" still raises. Division drops the fraction towards zero, and a
    // comparison cannot be chained without parentheses.
    const struct {
        const char* Text;
        std::string Result;
    } cases[] = {
        {"2 + 3 * 4", "14"},
        {"(2 + 3) * 4", "20"},
        {"10 - 3 - 2", "5"},
        {"7 / 2", "3"},
        {"-7 / 2", "-3"},
        {"7 / -2", "-3"},
        {"--3", "3"},
        {"- - 3", "3"},
        {"1 < 2 < 3", kTrailing},
        {"(1 < 2) < 3", "1"},
        {"not -1", "0"},
        {"not 0", "1"},
        {"not not 2", "1"},
        {"-1 and 1", "0"},
        {"-1 or 0", "0"},
        {"2 and 3", "1"},
        {"0 or 5", "1"},
        {"1 or 0 and 0", "1"},
        {"not A = 1", "0"},
        {"not B = 1", "1"},
        {"1 <> 2", "1"},
        {"2 <= 2", "1"},
        {"3 >= 4", "0"},
        {"3 > 2", "1"},
        {"3 = 3", "1"},
        {"1 < > 2", kBadValue},
        {"1 =< 2", kBadValue},
        {"1 == 1", kBadValue},
        {"2 >< 1", kBadValue},
        {"0 and 1 / 0", kZeroDivide},
        {"1 or 1 / 0", kZeroDivide},
        {"(1", kNoClosing},
        {"((1)", kNoClosing},
        {"1)", kTrailing},
        {"1 2", kTrailing},
        {"", kBadValue},
        {"   ", kBadValue},
        {"1 +", kBadValue},
        {"* 2", kBadValue},
        {"()", kBadValue},
        {"2147483647 + 1", kOverflow},
        {"-2147483647 - 2", kOverflow},
        {"-2147483647 - 1", "-2147483648"},
        {"-(-2147483647 - 1)", kOverflow},
        {"65536 * 65536", kOverflow},
        {"2147483647 * -1", "-2147483647"},
        {"Min / -1", kOverflow},
        {"Min * -1", kOverflow},
        {"-Min", kOverflow},
        {"Min / 1", "-2147483648"},
        {"2147483648", "EConvertError: '2147483648' is not a valid integer value"},
        {"a and B", "1"},
        {"A AND b", "1"},
        {"SelectedObjectCount=1", "1"},
        {"ProjectViewActive and (SelectedObjectCount = 1)", "0"},
        {"выбрано + 1", "6"},
        {"ВЫБРАНО*2", "10"},
        {"A_B", kInvalidChar},
        {"1.5", kInvalidChar},
        {"A $ B", kInvalidChar},
        {"Нет", "EInternal: Внутренняя ошибка: Не найден идентификатор \"НЕТ\" (TExpression.ParseStr)"},
        {"C", "EInternal: Внутренняя ошибка: Не найден идентификатор \"C\" (TExpression.ParseStr)"},
        {"A2", "EInternal: Внутренняя ошибка: Не найден идентификатор \"A2\" (TExpression.ParseStr)"},
    };
    for (const auto& row : cases)
        EXPECT_EQ(Evaluate(row.Text), row.Result) << '"' << row.Text << '"';
}

// Compares token lists instead of results, so a difference in reading shows even where two texts
// would give the same value.
TEST_F(UIExpressionTest, TokensOfEquivalentTexts) {
    // Letter case and blanks around operators do not count, and a number ends at the first
    // character that is not a digit, so "2A" is the literal 2 followed by A.
    const struct {
        const char* First;
        const char* Second;
    } same[] = {
        {"a and B", "A AND b"},
        {"SelectedObjectCount=1", "SelectedObjectCount = 1"},
        {"1<>2", "1 <> 2"},
        {"Not A Or B", "not a or b"},
        {"2A", "2 A"},
    };
    for (const auto& row : same)
        EXPECT_EQ(Describe(*Build({row.First})), Describe(*Build({row.Second}))) << row.First;
    EXPECT_EQ(Describe(*Build({"a and B"})), "A #10 B ");
    // A two-character operator must be written without a blank: "<=" is the single token #8, but
    // "< =" is #6 and #4, which then fails on evaluation.
    EXPECT_EQ(Describe(*Build({"1 < = 2 <= 3 < > 4 <> 5 >= 6 > = 7"})),
              "1 #6 #4 2 #8 3 #6 #7 4 #5 5 #9 6 #7 #4 7 ");
    // Only "<>", "<=" and ">=" are joined. Any other pair falls apart into single operators
    // without an error at this stage.
    EXPECT_EQ(Describe(*Build({"=< => == ><"})), "#4 #6 #4 #7 #4 #4 #7 #6 ");
    // Tabs and line breaks separate tokens like blanks, and "-1" is a minus and the literal 1, not
    // one number.
    EXPECT_EQ(Describe(*Build({"\t( -1 )\r\n* 2 / 3 + 4"})), "#1 #13 1 #2 #14 2 #15 3 #12 4 ");
    // The keywords are operators, not names; the names are the very holders.
    const auto expression = Build({"a and B"});
    // The token is the context's own value and not a copy, so a later SetValue is seen by the next
    // UpdateValue.
    EXPECT_EQ(expression->GetToken(0), a_);
    EXPECT_EQ(expression->GetToken(2), b_);
}

TEST_F(UIExpressionTest, TextFormKeepsCreatedNamesAndOperatorBlanks) {
    // The text is put together from the tokens, not kept from the input, so names take the
    // spelling they were created with. Each token brings its own blanks and nothing tidies the
    // joins, which is why two stand between "and" and the parenthesis.
    EXPECT_EQ(Build({"projectviewactive and (SelectedObjectCount = 1)"})->GetText(),
              "ProjectViewActive and  (SelectedObjectCount=1)");
    // Comparisons are printed without blanks; the arithmetic signs and the word operators bring
    // one on each side, which gives the leading blank before "not".
    EXPECT_EQ(Build({"not a<>-2*3/4+5-6 or b<=1 and b>=2"})->GetText(),
              " not A<> - 2 * 3 / 4 + 5 - 6 or B<=1 and B>=2");
    EXPECT_EQ(Build({""})->GetText(), "");
    // Codes without an operator give an empty text instead of an error: zero, the code just past
    // the division's 15, and the largest byte.
    for (uint8_t code : {uint8_t(0), uint8_t(16), uint8_t(255)})
        EXPECT_EQ(OperatorText(code), "") << int(code);
}

TEST_F(UIExpressionTest, BadInputFailsWhenBuiltOrWhenEvaluated) {
    // Empty and incomplete texts build and fail only on evaluation.
    for (const char* text : {"", "(1", "1 +", "1)"}) {
        // Built outside the expectation on purpose: an exception here would fail the test, since
        // these texts must tokenize.
        auto expression = Build({text});
        EXPECT_THROW(expression->UpdateValue(), EInternal) << text;
    }
    // Characters, names and literals fail while tokenizing.
    EXPECT_EQ(MessageOf<Exception>([&] { Build({"A_B"}); }), "Invalid character");
    // One above the largest 32-bit integer, so the literal itself cannot be converted.
    EXPECT_THROW(Build({"2147483648"}), EConvertError);
    EXPECT_THROW(Build({"Unknown"}), EInternal);
    // The tokens before the fault were appended.
    TExpression partial(&context_.Values());
    EXPECT_THROW(partial.ParseStr("A + _"), Exception);
    // A and the plus sign stay in the list. A failed parse is not undone, so an expression that
    // raised must not be used as if it were empty.
    EXPECT_EQ(partial.GetCount(), 2);
}

// An argument list may mix text with numbers, Booleans, variants and value objects; each item is
// turned into tokens in the order given.
TEST_F(UIExpressionTest, MixedArgumentLists) {
    pva_->SetValue(1);
    context_.AddValue("ActiveSubject")->SetValue(1);
    const auto pieces = Build({"ProjectViewActive and ActiveSubject = ", 1});
    EXPECT_EQ(Describe(*pieces), Describe(*Build({"ProjectViewActive and ActiveSubject = 1"})));
    pieces->UpdateValue();
    // Comparison binds tighter than "and", so this is 1 and (1 = 1), which gives 1.
    EXPECT_EQ(pieces->Value(), 1);

    // Booleans, variants and holders; a token never spans two text pieces.
    const Variant three(int32_t(3));
    // The Boolean true becomes the literal 1 and the variant its integer 3. The pieces "1" and "2"
    // stay two literals and do not merge into 12.
    const auto mixed = Build({true, " + ", &three, "+", static_cast<const TObject*>(b_), "1", "2"});
    EXPECT_EQ(Describe(*mixed), "1 #12 3 #12 B 1 2 ");
    EXPECT_EQ(mixed->GetToken(4), b_);
    b_->SetValue(10);
    // The comparison of two equal characters is a Boolean argument, hence the 1 after B, while the
    // single character is read as text and gives the minus. The list is only described, never
    // evaluated: B and 1 stand side by side with no operator between them.
    const auto sum = Build({false, "+", &three, "+", static_cast<const TObject*>(b_), 'x' == 'x', char('-'), "2"});
    EXPECT_EQ(Describe(*sum), "0 #12 3 #12 B 1 #13 2 ");

    // Every other kind of item.
    TStringList notAHolder;
    const Variant text(std::string("abc"));
    const int marker = 0;
    // Kinds that are refused whatever they hold, such as floating point, 64-bit and currency, next
    // to pointers refused for their target: null, or an object that is no value holder.
    const TVarRec invalid[] = {TVarRec(1.5), TVarRec(int64_t(1)), TVarRec(static_cast<const TObject*>(nullptr)),
                               TVarRec(static_cast<const TObject*>(&notAHolder)), TVarRec(&marker),
                               TVarRec(TClassRef{&typeid(int)}), TVarRec(Currency::FromDouble(1)),
                               TVarRec(static_cast<const Variant*>(nullptr))};
    for (const TVarRec& item : invalid) {
        // A new expression for each item, so that no row depends on what an earlier failure left
        // behind.
        TExpression expression(&context_.Values());
        EXPECT_EQ(MessageOf<Exception>([&] { expression.AddTokens({item}); }),
                  "AddTokens failed: Invalid argument type")
            << int(item.Kind());
    }
    TExpression fromText(&context_.Values());
    // A variant is an accepted kind, so this one gets past the type check and fails later, when
    // "abc" is converted to a number.
    EXPECT_THROW(fromText.AddTokens({&text}), EVariantTypeCastError);
}

// Named values are shared between expressions by reference, and an expression value is computed
// anew as part of evaluating whatever uses it.
TEST_F(UIExpressionTest, NamedHoldersAreSharedAndExpressionValuesRefresh) {
    TExpressionValue* one = context_.AddExpressionValue("OneObjectSelected",
                                                       {"ProjectViewActive and (SelectedObjectCount = 1)"});
    // Twice names OneObjectSelected and so builds a second level on top of it.
    TExpressionValue* twice = context_.AddExpressionValue("Twice", {"OneObjectSelected * 2"});
    EXPECT_EQ(one->Value(), 0);
    EXPECT_EQ(one->AsText(), "OneObjectSelected");
    // Taken after Twice was built, since its expression uses the same object; the test compares
    // with this count instead of a fixed number.
    const int32_t held = one->RefCount();
    {
        // The tokens are numbered from 0 with parentheses and operators counted, so Twice is at 1
        // and 4 and OneObjectSelected at 6. It reads as (Twice = Twice) and OneObjectSelected.
        const auto expression = Build({"(Twice) = Twice and oneobjectselected"});
        EXPECT_EQ(expression->GetToken(1), twice);
        EXPECT_EQ(expression->GetToken(6), one);
        // The expression names this value once and therefore holds one more reference, which it
        // gives back when it is destroyed at the end of the block.
        EXPECT_EQ(one->RefCount(), held + 1);
        expression->UpdateValue();
        EXPECT_EQ(expression->Value(), 0);
        pva_->SetValue(1);
        count_->SetValue(1);
        expression->UpdateValue();
        // Both inputs are now 1, so OneObjectSelected is 1 and Twice is 2. Evaluating the outer
        // expression refreshed both; nothing updated them by hand.
        EXPECT_EQ(expression->Value(), 1);
        EXPECT_EQ(twice->Value(), 2);
        count_->SetValue(2);
        expression->UpdateValue();
        // With a count of 2 the inner value drops to 0 and Twice with it. The comparison 0 = 0
        // still holds, so it is the right-hand side that makes the result 0.
        EXPECT_EQ(expression->Value(), 0);
        EXPECT_EQ(twice->Value(), 0);
    }
    EXPECT_EQ(one->RefCount(), held);
    // An expression value names only values added before it.
    EXPECT_THROW(context_.AddExpressionValue("Early", {"Later"}), EInternal);
    // The failed addition leaves no entry, so the name is still free.
    EXPECT_EQ(context_.Values().IndexOf("EARLY"), -1);
}

} // namespace
} // namespace korvo::test

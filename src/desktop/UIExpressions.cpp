// Tokenizer and evaluator of the UI condition expressions.
#include "desktop/UIExpressions.h"

#include <array>
#include <limits>

#include "base/ZeSysUtils.h"
#include "platform/CodePages.h"
#include "platform/RunTimeErrors.h"
#include "platform/SysUtils.h"
#include "platform/Variant.h"

namespace korvo {

namespace {

// Text forms by operator code.
constexpr std::array<std::string_view, 16> kOperatorTexts = {
    "", " (", ")", " not ", "=", "<>", "<", ">", "<=", ">=", " and ", " or ", " + ", " - ", " * ", " / ",
};

// The one-character operators and their codes.
struct TOperatorChar {
    char32_t Char;
    uint8_t Code;
};
// Holds first characters only; ParseStr looks one byte further to turn < and > into <=, >= or <>,
// so the two-character operators have no row here.
constexpr TOperatorChar kOperatorChars[] = {
    {U'+', uoPlus}, {U'-', uoMinus}, {U'*', uoMultiply}, {U'/', uoDivide}, {U'(', uoOpen},
    {U')', uoClose}, {U'<', uoLess}, {U'>', uoGreater}, {U'=', uoEqual},
};

// The keywords, compared with the upper-cased identifier.
struct TOperatorWord {
    std::string_view Word;
    uint8_t Code;
};
// Matched before the name list is searched, so a holder named NOT, AND or OR cannot be reached
// from a text.
constexpr TOperatorWord kOperatorWords[] = {{"NOT", uoNot}, {"AND", uoAnd}, {"OR", uoOr}};

uint8_t OperatorCodeOf(char32_t ch) {
    for (const TOperatorChar& entry : kOperatorChars)
        if (entry.Char == ch) return entry.Code;
    return uoNone;
}

[[noreturn]] void RaiseInvalidArgumentType() {
    throw Exception("AddTokens failed: Invalid argument type");
}

// ParseStr tests for a digit first, so digits count as part of a name only after a letter:
// "Count2" is one name, while "2Count" gives the literal 2 and then the name COUNT.
bool IsIdentifierChar(char32_t ch) {
    return IsLetterChar(ch) || IsDigitChar(ch);
}

int32_t CheckedMultiply(int32_t a, int32_t b) {
    int32_t result;
    if (__builtin_mul_overflow(a, b, &result)) RaiseIntOverflow();
    return result;
}

// The quotient is cut toward zero, so -7 / 2 gives -3. The lowest value divided by -1 would be
// 2147483648, one more than an int32_t holds, and is undefined in C++, hence the test before the
// division.
int32_t CheckedDivide(int32_t a, int32_t b) {
    if (b == 0) throw EZeroDivide("Division by zero");
    if (a == std::numeric_limits<int32_t>::min() && b == -1) RaiseIntOverflow();
    return a / b;
}

int32_t CheckedNegate(int32_t a) {
    if (a == std::numeric_limits<int32_t>::min()) RaiseIntOverflow();
    return -a;
}

// Expects a code from uoEqual to uoGreaterEqual, which Comparison has checked; the default branch
// relies on that.
bool CompareValues(uint8_t code, int32_t a, int32_t b) {
    switch (code) {
    case uoEqual: return a == b;
    case uoNotEqual: return a != b;
    case uoLess: return a < b;
    case uoGreater: return a > b;
    case uoLessEqual: return a <= b;
    default: return a >= b; // uoGreaterEqual
    }
}

// One walk over a token list; the position only moves forward.
class TUIExpressionWalk {
public:
    // Keeps a reference to the list, which must stay alive and unchanged during the walk.
    explicit TUIExpressionWalk(const TExpressionTokenList& tokens) : tokens_(tokens) {}

    // Value comes back here for each opening parenthesis, so the refresh covers the whole list
    // again and not just the group. Without an "or" the number passes through unchanged: "5" gives
    // 5, but "5 or 0" gives 1.
    int32_t Expression() {
        for (int i = 0; i < tokens_.Count(); ++i)
            tokens_.Token(i)->Refresh();
        int32_t result = AndTerm();
        while (TakeOperator(uoOr)) {
            // Evaluated even when the left side has settled the result, because parsing and
            // computing are one step: skipping it would leave its tokens unread and the position
            // wrong.
            const int32_t right = AndTerm();
            result = (result > 0 || right > 0) ? 1 : 0;
        }
        return result;
    }

    bool AtEnd() const { return pos_ >= tokens_.Count(); }

private:
    int32_t AndTerm() {
        int32_t result = NotTerm();
        while (TakeOperator(uoAnd)) {
            const int32_t right = NotTerm();
            result = (result > 0 && right > 0) ? 1 : 0;
        }
        return result;
    }

    int32_t NotTerm() {
        // "not" takes a whole comparison, so "not 1 = 2" means not (1 = 2) and gives 1.
        if (TakeOperator(uoNot)) return NotTerm() == 0 ? 1 : 0;
        return Comparison();
    }

    int32_t Comparison() {
        const int32_t left = Sum();
        const uint8_t code = PeekOperator();
        // Works because the six comparison codes are consecutive, 4 to 9. uoNone falls below them,
        // so a holder or the end also returns left and leaves the position alone.
        if (code < uoEqual || code > uoGreaterEqual) return left;
        ++pos_;
        // One comparison per level: "1 < 2 < 3" computes 1 < 2 and stops before the second "<",
        // which UpdateValue then reports as an error.
        const int32_t right = Sum();
        return CompareValues(code, left, right) ? 1 : 0;
    }

    // The loop groups from the left, so 10 - 4 - 3 gives 3 and not 9.
    int32_t Sum() {
        int32_t result = Product();
        for (uint8_t code = PeekOperator(); code == uoPlus || code == uoMinus; code = PeekOperator()) {
            ++pos_;
            const int32_t right = Product();
            result = code == uoPlus ? CheckedAdd(result, right) : CheckedSub(result, right);
        }
        return result;
    }

    // Also groups from the left with whole-number steps: 7 / 2 * 2 is 3 * 2 = 6.
    int32_t Product() {
        int32_t result = Value();
        for (uint8_t code = PeekOperator(); code == uoMultiply || code == uoDivide; code = PeekOperator()) {
            ++pos_;
            const int32_t right = Value();
            result = code == uoMultiply ? CheckedMultiply(result, right) : CheckedDivide(result, right);
        }
        return result;
    }

    int32_t Value() {
        if (AtEnd()) RaiseInternalError("ParseValue", "Некорректное значение");
        TExpressionToken* const token = tokens_.Token(pos_++);
        if (const auto* holder = dynamic_cast<const TValueHolder*>(token)) return holder->Value();
        // The cast needs every token that is not a holder to be a TOperator; AddTokens and
        // ParseStr append just these two kinds.
        const uint8_t code = static_cast<const TOperator*>(token)->Code();
        // The sign applies to the next value alone, so "-2 * 3" is (-2) * 3.
        if (code == uoMinus) return CheckedNegate(Value());
        if (code == uoOpen) {
            const int32_t result = Expression();
            if (!TakeOperator(uoClose)) RaiseInternalError("ParseValue", "Не хватает закрывающей скобки");
            return result;
        }
        RaiseInternalError("ParseValue", "Некорректное значение");
    }

    // The code of the operator at the position; uoNone for a holder or the end.
    uint8_t PeekOperator() const {
        if (AtEnd()) return uoNone;
        const auto* op = dynamic_cast<const TOperator*>(tokens_.Token(pos_));
        return op ? op->Code() : static_cast<uint8_t>(uoNone);
    }

    // Moves on only when the code matches, so a failed try leaves the operator for a looser
    // grammar level.
    bool TakeOperator(uint8_t code) {
        if (PeekOperator() != code) return false;
        ++pos_;
        return true;
    }

    const TExpressionTokenList& tokens_;
    int pos_ = 0;
};

} // namespace

std::string_view OperatorText(uint8_t code) noexcept {
    return code < kOperatorTexts.size() ? kOperatorTexts[code] : std::string_view();
}

std::string TValueHolder::AsText() const {
    return IntToStr(value_);
}

std::string TOperator::AsText() const {
    return std::string(OperatorText(code_));
}

TExpressionToken* TExpressionTokenList::Append(TExpressionToken* token) {
    try {
        Add(token);
    } catch (...) {
        // A count above zero means that someone else holds the token, as with a shared named
        // holder, and it must survive the failure.
        if (token->RefCount() == 0) token->Discard();
        throw;
    }
    return token;
}

// Tokens appended before an item raises stay in the list; nothing is rolled back.
void TExpression::AddTokens(std::span<const TVarRec> args) {
    for (const TVarRec& item : args) {
        if (IsTextVarRecKind(item.Kind())) {
            ParseStr(item.Text());
            continue;
        }
        switch (item.Kind()) {
        case vtInteger:
        case vtBoolean:
            tokens_.Append(new TValueHolder(static_cast<int32_t>(item.AsInt64())));
            break;
        case vtObject: {
            const auto* object = static_cast<const TObject*>(item.Pointer());
            // A null object pointer also yields a null holder and so raises the same error as an
            // object of another class.
            auto* holder = const_cast<TValueHolder*>(dynamic_cast<const TValueHolder*>(object));
            if (!holder) RaiseInvalidArgumentType();
            tokens_.Append(holder);
            break;
        }
        case vtVariant: {
            const auto* value = static_cast<const Variant*>(item.Pointer());
            if (!value) RaiseInvalidArgumentType();
            // The variant is read once, here; later changes to it do not reach the expression.
            tokens_.Append(new TValueHolder(value->AsInteger()));
            break;
        }
        default:
            RaiseInvalidArgumentType();
        }
    }
}

void TExpression::ParseStr(std::string_view text) {
    size_t pos = 0;
    while (pos < text.size()) {
        const size_t start = pos;
        const char32_t ch = NextCodePoint(text, pos);
        if (ch <= 32) continue;
        if (uint8_t code = OperatorCodeOf(ch); code != uoNone) {
            // One byte is enough, since "=" and ">" are ASCII. The two characters must touch: "<
            // >" becomes two operators.
            const char next = pos < text.size() ? text[pos] : '\0';
            if ((code == uoLess || code == uoGreater) && next == '=') {
                code = code == uoLess ? uoLessEqual : uoGreaterEqual;
                ++pos;
            } else if (code == uoLess && next == '>') {
                code = uoNotEqual;
                ++pos;
            }
            tokens_.Append(new TOperator(code));
        } else if (IsDigitChar(ch)) {
            // Without the cast to unsigned char, a byte above 127 could turn negative and widen to
            // a huge code point.
            while (pos < text.size() && IsDigitChar(static_cast<unsigned char>(text[pos])))
                ++pos;
            // The sign is not part of the literal: "-5" becomes uoMinus and 5, which lets "3-5"
            // subtract.
            tokens_.Append(new TValueHolder(StrToInt(text.substr(start, pos - start))));
        } else if (IsLetterChar(ch)) {
            // The next character is read through a copy of the position, and pos follows only if
            // it belongs to the name; the first other character is left for the outer loop.
            for (size_t next = pos; pos < text.size() && IsIdentifierChar(NextCodePoint(text, next)); next = pos)
                pos = next;
            const std::string name = AnsiUpperCase(text.substr(start, pos - start));
            bool keyword = false;
            for (const TOperatorWord& word : kOperatorWords) {
                if (word.Word != name) continue;
                tokens_.Append(new TOperator(word.Code));
                keyword = true;
            }
            if (keyword) continue;
            // Without a name list, every identifier that is not a keyword is unknown and raises.
            const int index = names_ ? names_->IndexOf(name) : -1;
            if (index < 0) RaiseInternalError("TExpression.ParseStr", "Не найден идентификатор \"" + name + "\"");
            auto* holder = dynamic_cast<TValueHolder*>(names_->Objects(index));
            KORVO_ASSERT(holder != nullptr);
            tokens_.Append(holder);
        } else {
            throw Exception("Invalid character");
        }
    }
}

// An error inside the walk, such as an empty list, keeps the old value. Leftover tokens are found
// after the assignment, so "1 2" raises with Value already 1.
void TExpression::UpdateValue() {
    TUIExpressionWalk walk(tokens_);
    value_ = walk.Expression();
    if (!walk.AtEnd()) RaiseInternalError("TExpression.UpdateValue", "Ошибка в выражении.");
}

// Spacing comes from the operator texts, so "1+2" reads back as "1 + 2".
std::string TExpression::GetText() const {
    std::string text;
    for (int i = 0; i < tokens_.Count(); ++i)
        text += tokens_.Token(i)->AsText();
    return text;
}

TExpressionValue::TExpressionValue(std::string name, std::span<const TVarRec> args, const TStringList* names)
    : TValueHolder(0), name_(std::move(name)), expression_(std::make_unique<TExpression>(names)) {
    // Names are looked up at once, so those used in args must already be in the name list.
    expression_->AddTokens(args);
}

// The inner walk refreshes its own tokens first, so values built on other values are computed from
// the innermost outward. If it raises, the previous value stays.
void TExpressionValue::Refresh() {
    expression_->UpdateValue();
    value_ = expression_->Value();
}

} // namespace korvo

// A recursive-descent evaluator over a small token stream. Nesting is bounded
// so that hostile input cannot exhaust the stack.
#include "platform/ArithmeticEvaluator.h"

#include <charconv>
#include <cmath>
#include <cstdint>
#include <string>

namespace korvo {
namespace {

// Turns a line of typed arithmetic into a double, computing while it reads instead of building a
// tree. EvaluateArithmetic makes a Parser for one call; its constructor loads the first token, and
// Run then descends through one method per precedence level, from Additive down to Primary. These
// methods share one token of lookahead: each is entered with tok_ on its first unread token and
// returns with tok_ on the first token it cannot use. Errors leave as EExpressionError.
constexpr const char* kSyntaxError = "Ошибка синтаксиса";
constexpr const char* kDivisionByZero = "Деление на ноль";
constexpr const char* kOverflow = "Переполнение";
constexpr const char* kInvalidOperation = "Недопустимая операция";
constexpr const char* kTooComplex = "Выражение слишком сложное";
// Signed and Primary each count one level, so a parenthesis costs two and a sign one. 99 nested
// parentheses around a number just pass (2 * 99 + 2 = 200); 100 do not.
constexpr int kMaxDepth = 200;

enum class Tok { End, Number, Plus, Minus, Star, Slash, Backslash, Caret, Mod, LParen, RParen };

bool IsAsciiLetter(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_';
}
bool IsAsciiDigit(char c) {
    return c >= '0' && c <= '9';
}

class Parser {
public:
    explicit Parser(std::string_view text) : text_(text) { Next(); }

    double Run() {
        const double value = Additive();
        // Tokens left over mean two values with no operator between them, as in "2 3" or "1.2.3",
        // which is read as 1.2 and .3.
        if (tok_ != Tok::End) throw EExpressionError(kSyntaxError);
        return value;
    }

private:
    void Next() {
        while (pos_ < text_.size() &&
               (text_[pos_] == ' ' || text_[pos_] == '\t' || text_[pos_] == '\r' || text_[pos_] == '\n'))
            ++pos_;
        if (pos_ >= text_.size()) {
            tok_ = Tok::End;
            return;
        }
        const char c = text_[pos_];
        if (IsAsciiDigit(c) || c == '.') return ReadNumber();
        if (IsAsciiLetter(c)) return ReadName();
        static constexpr struct {
            char ch;
            Tok tok;
        } kOperators[] = {{'+', Tok::Plus},       {'-', Tok::Minus}, {'*', Tok::Star},   {'/', Tok::Slash},
                          {'\\', Tok::Backslash}, {'^', Tok::Caret}, {'(', Tok::LParen}, {')', Tok::RParen}};
        for (const auto& op : kOperators) {
            if (op.ch == c) {
                tok_ = op.tok;
                ++pos_;
                return;
            }
        }
        throw EExpressionError(std::string("Недопустимый символ в выражении: ") + Character());
    }

    // The UTF-8 character at the current position, for messages.
    std::string Character() const {
        // Takes in the continuation bytes (10xxxxxx) so that a letter of several bytes reaches the
        // message whole. Needs pos_ to be inside the text.
        size_t end = pos_ + 1;
        while (end < text_.size() && (static_cast<unsigned char>(text_[end]) & 0xC0) == 0x80)
            ++end;
        return std::string(text_.substr(pos_, end - pos_));
    }

    void ReadNumber() {
        const size_t start = pos_;
        while (pos_ < text_.size() && IsAsciiDigit(text_[pos_]))
            ++pos_;
        if (pos_ < text_.size() && text_[pos_] == '.') {
            ++pos_;
            while (pos_ < text_.size() && IsAsciiDigit(text_[pos_]))
                ++pos_;
        }
        if (pos_ - start == 1 && text_[start] == '.') throw EExpressionError(kSyntaxError);
        if (pos_ < text_.size() && (text_[pos_] == 'e' || text_[pos_] == 'E')) {
            size_t exp = pos_ + 1;
            if (exp < text_.size() && (text_[exp] == '+' || text_[exp] == '-')) ++exp;
            // An "e" straight after the digits must begin an exponent, so "2e" and "2e+" are
            // errors rather than 2 and a name.
            if (exp >= text_.size() || !IsAsciiDigit(text_[exp])) throw EExpressionError(kSyntaxError);
            while (exp < text_.size() && IsAsciiDigit(text_[exp]))
                ++exp;
            pos_ = exp;
        }
        // A number must not run into a name: "7mod 3" fails here, "7 mod 3" is read.
        if (pos_ < text_.size() && IsAsciiLetter(text_[pos_])) throw EExpressionError(kSyntaxError);
        std::string digits(text_.substr(start, pos_ - start));
        if (digits.back() == '.') digits.pop_back(); // "1." reads as 1
        double value = 0;
        // from_chars ignores the locale, so the decimal separator is a point whatever the user's
        // settings.
        const auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
        if (ec == std::errc::result_out_of_range) throw EExpressionError(kOverflow);
        if (ec != std::errc() || end != digits.data() + digits.size()) throw EExpressionError(kSyntaxError);
        number_ = value;
        tok_ = Tok::Number;
    }

    void ReadName() {
        const size_t start = pos_;
        // Digits belong to the name, so "mod5" is one unknown name and fails, while "mod(5)"
        // works.
        while (pos_ < text_.size() && (IsAsciiLetter(text_[pos_]) || IsAsciiDigit(text_[pos_])))
            ++pos_;
        const std::string_view name = text_.substr(start, pos_ - start);
        // Setting bit 0x20 lowers an ASCII letter, which makes Mod, MOD and mod equal.
        if (name.size() == 3 && (name[0] | 0x20) == 'm' && (name[1] | 0x20) == 'o' &&
            (name[2] | 0x20) == 'd') {
            tok_ = Tok::Mod;
            return;
        }
        throw EExpressionError("Имена и вызовы не допускаются в выражении: " + std::string(name));
    }

    // Applied after each floating-point operation, so that no infinity or NaN becomes an operand
    // of the next one. (-8)^0.5 gives NaN and is reported as invalid; 1E308*10 gives infinity and
    // is reported as overflow.
    static double Checked(double value) {
        if (std::isnan(value)) throw EExpressionError(kInvalidOperation);
        if (std::isinf(value)) throw EExpressionError(kOverflow);
        return value;
    }

    // Operands of \ and Mod: rounded half to even to a 32-bit integer.
    static int64_t ToInteger(double value) {
        const double rounded = std::nearbyint(value);
        if (!(rounded >= INT32_MIN && rounded <= INT32_MAX)) throw EExpressionError(kOverflow);
        return static_cast<int64_t>(rounded);
    }

    struct DepthGuard {
        explicit DepthGuard(int& depth) : depth_(depth) {
            // A throw here skips the destructor and leaves the count raised; that does no harm, as
            // the exception also ends the Parser.
            if (++depth_ > kMaxDepth) throw EExpressionError(kTooComplex);
        }
        ~DepthGuard() { --depth_; }
        int& depth_;
    };

    double Additive() {
        double value = Modulo();
        while (tok_ == Tok::Plus || tok_ == Tok::Minus) {
            const Tok op = tok_;
            Next();
            // The right operand is read one level down and the loop folds to the left: 10-4-3 is
            // (10-4)-3 = 3.
            const double right = Modulo();
            value = Checked(op == Tok::Plus ? value + right : value - right);
        }
        return value;
    }

    double Modulo() {
        double value = IntDivision();
        while (tok_ == Tok::Mod) {
            Next();
            const int64_t right = ToInteger(IntDivision());
            // Tested after rounding, so 5 Mod 0.4 also counts as division by zero.
            if (right == 0) throw EExpressionError(kDivisionByZero);
            // -7 Mod 3 gives -1, because % takes the sign of its left operand.
            value = static_cast<double>(ToInteger(value) % right);
        }
        return value;
    }

    double IntDivision() {
        double value = Multiplicative();
        while (tok_ == Tok::Backslash) {
            Next();
            const int64_t right = ToInteger(Multiplicative());
            if (right == 0) throw EExpressionError(kDivisionByZero);
            value = static_cast<double>(ToInteger(value) / right);
        }
        return value;
    }

    double Multiplicative() {
        double value = Unary();
        while (tok_ == Tok::Star || tok_ == Tok::Slash) {
            const Tok op = tok_;
            Next();
            const double right = Unary();
            // Without this test 1/0 would reach Checked as infinity and be reported as overflow,
            // and 0/0 as an invalid operation.
            if (op == Tok::Slash && right == 0) throw EExpressionError(kDivisionByZero);
            value = Checked(op == Tok::Star ? value * right : value / right);
        }
        return value;
    }

    // Unary signs bind looser than ^: -2^2 is -(2^2).
    double Unary() {
        return Signed(&Parser::Power);
    }

    double Power() {
        double value = Primary();
        // Looping instead of recursing makes powers group from the left: 2^3^2 is 8^2 = 64.
        while (tok_ == Tok::Caret) {
            Next();
            value = Checked(std::pow(value, Signed(&Parser::Primary))); // 2^-1: the sign is the operand's
        }
        return value;
    }

    // Any run of signs, then operand.
    double Signed(double (Parser::*operand)()) {
        const DepthGuard guard(depth_);
        if (tok_ == Tok::Minus || tok_ == Tok::Plus) {
            const bool negate = tok_ == Tok::Minus;
            Next();
            const double value = Signed(operand);
            return negate ? -value : value;
        }
        return (this->*operand)();
    }

    double Primary() {
        const DepthGuard guard(depth_);
        if (tok_ == Tok::Number) {
            // Copied before Next, which overwrites number_ when another number follows.
            const double value = number_;
            Next();
            return value;
        }
        if (tok_ == Tok::LParen) {
            Next();
            // Starts again at the lowest precedence; Additive stops at the first token it cannot
            // use, which has to be the closing parenthesis.
            const double value = Additive();
            if (tok_ != Tok::RParen) throw EExpressionError(kSyntaxError);
            Next();
            return value;
        }
        // Also reached for an empty expression, "()" and an operator with nothing after it.
        throw EExpressionError(kSyntaxError);
    }

    // A view, so the caller's text must outlive the Parser.
    std::string_view text_;
    size_t pos_ = 0;
    Tok tok_ = Tok::End;
    // Meaningful only while tok_ is Number.
    double number_ = 0;
    int depth_ = 0;
};

} // namespace

double EvaluateArithmetic(std::string_view expression) {
    return Parser(expression).Run();
}

} // namespace korvo

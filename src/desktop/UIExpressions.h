// The small integer expressions over named window values that drive the state
// of actions and controls ("ProjectViewActive and (SelectedObjectCount = 1)").
// An expression is tokenized once into a flat list of counted tokens; every
// evaluation walks that list afresh with a recursive-descent parser that
// computes as it goes. Every value is a signed 32-bit integer.
//
// Grammar, loosest first:
//   Expression = AndTerm { "or" AndTerm }      (refreshes every token first)
//   AndTerm    = NotTerm { "and" NotTerm }
//   NotTerm    = "not" NotTerm | Comparison
//   Comparison = Sum [ ("=" | "<>" | "<" | ">" | "<=" | ">=") Sum ]
//   Sum        = Product { ("+" | "-") Product }
//   Product    = Value { ("*" | "/") Value }
//   Value      = holder | "-" Value | "(" Expression ")"
// "and" and "or" count only positive values as true, "not" every non-zero
// one. Both sides are always evaluated. Overflow raises EIntOverflow and a
// zero divisor EZeroDivide.
//
// Named holders are shared: an expression holds the very holder its
// context's name list holds, never a copy, and reads its live value.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <memory>
#include <span>
#include <string>
#include <string_view>

#include "base/RefObjects.h"
#include "platform/VarRecs.h"

namespace korvo {

// Operator codes; 0 never occurs in a token list.
enum TUIOperatorCode : uint8_t {
    uoNone = 0,
    uoOpen = 1,
    uoClose = 2,
    uoNot = 3,
    uoEqual = 4,
    uoNotEqual = 5,
    uoLess = 6,
    uoGreater = 7,
    uoLessEqual = 8,
    uoGreaterEqual = 9,
    uoAnd = 10,
    uoOr = 11,
    uoPlus = 12,
    uoMinus = 13,
    uoMultiply = 14,
    uoDivide = 15,
};

class TExpressionToken : public TRefObject {
public:
    // Brings the token's value up to date before an evaluation; the base does nothing.
    virtual void Refresh() {}
    // The token's text form.
    virtual std::string AsText() const = 0;

protected:
    ~TExpressionToken() override = default;
};

// A token standing for a value; a literal number is a plain holder.
class TValueHolder : public TExpressionToken {
public:
    explicit TValueHolder(int32_t value = 0) : value_(value) {}

    int32_t Value() const noexcept { return value_; }
    // The value in decimal.
    std::string AsText() const override;

protected:
    ~TValueHolder() override = default;
    int32_t value_;
};

class TOperator : public TExpressionToken {
public:
    explicit TOperator(uint8_t code) : code_(code) {}

    uint8_t Code() const noexcept { return code_; }
    // The code's entry of the operator text table (" (", "<>", " and ", ...).
    std::string AsText() const override;

protected:
    ~TOperator() override = default;

private:
    uint8_t code_;
};

// The text form of an operator code; empty for codes outside the table.
std::string_view OperatorText(uint8_t code) noexcept;

// The tokens of one expression; holds (and releases, never frees) a
// reference to each, since named holders live on in their context.
class TExpressionTokenList : public TRefObjectList {
public:
    TExpressionTokenList() : TRefObjectList(false) {}

    // Appends token (a new token with no holder yet is discarded when the
    // list cannot take it) and returns it.
    TExpressionToken* Append(TExpressionToken* token);
    TExpressionToken* Token(int index) const { return static_cast<TExpressionToken*>(Get(index)); }
};

class TExpression {
public:
    // names maps upper-case names to holders (TUIContextValue or
    // TExpressionValue); not owned, it must outlive the expression.
    explicit TExpression(const TStringList* names) : names_(names) {}
    TExpression(const TExpression&) = delete;
    TExpression& operator=(const TExpression&) = delete;

    // Appends tokens item by item: an integer or boolean becomes a literal,
    // a text of any kind is tokenized (a token never spans two items), a
    // TValueHolder object is appended itself, a variant is converted to an
    // integer literal; any other item raises Exception "AddTokens failed:
    // Invalid argument type".
    void AddTokens(std::span<const TVarRec> args);
    void AddTokens(std::initializer_list<TVarRec> args) { AddTokens(std::span(args.begin(), args.size())); }
    // Tokenizes text and appends its tokens. Raises Exception "Invalid
    // character", EInternal "Не найден идентификатор \"<NAME>\"" (place
    // "TExpression.ParseStr") or the integer conversion's EConvertError.
    void ParseStr(std::string_view text);
    // Evaluates the token list into Value; see the file comment for the
    // grammar and the errors.
    void UpdateValue();

    int32_t Value() const noexcept { return value_; }
    int GetCount() const noexcept { return tokens_.Count(); }
    TExpressionToken* GetToken(int index) const { return tokens_.Token(index); }
    const TExpressionTokenList& Tokens() const noexcept { return tokens_; }
    const TStringList* Names() const noexcept { return names_; }
    // The AsText of every token joined with nothing in between.
    std::string GetText() const;

private:
    TExpressionTokenList tokens_;
    const TStringList* names_;
    int32_t value_ = 0;
};

// A named value computed from an expression over the same name list.
class TExpressionValue : public TValueHolder {
public:
    // Value 0; tokenizing errors of args propagate out of the constructor.
    TExpressionValue(std::string name, std::span<const TVarRec> args, const TStringList* names);
    TExpressionValue(std::string name, std::initializer_list<TVarRec> args, const TStringList* names)
        : TExpressionValue(std::move(name), std::span(args.begin(), args.size()), names) {}

    const std::string& Name() const noexcept { return name_; }
    const TExpression& Expression() const noexcept { return *expression_; }
    // Evaluates the expression and takes its value.
    void Refresh() override;
    std::string AsText() const override { return name_; }

protected:
    ~TExpressionValue() override = default;

private:
    std::string name_;
    std::unique_ptr<TExpression> expression_;
};

} // namespace korvo

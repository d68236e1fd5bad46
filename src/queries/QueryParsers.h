// The query language of attribute conditions: a text such as
//   {Свойства.Площадь} > 100 И Подобна({Свойства.Имя}; 'Лес*')
// is parsed (ParseQueryExpression over a TStrParser) into a tree of TCpAtom
// nodes, which a TCpExpression owns together with the name space that binds
// the field references and the function space that binds the calls. The
// expression binds the whole tree when it is made, so every unknown name or
// function is reported before anything is evaluated.
//
// Evaluation rules kept here (QueryParsersValues.cpp): every operand is
// evaluated, left to right, before a node combines them; null propagates
// through arithmetic, order comparisons and functions; "=" and "<>" treat two
// nulls as equal; "И" and "ИЛИ" follow three-valued logic. Texts compare by
// their windows-1251 codes; "/" always gives a double; floating point never
// traps (1 / 0 is +inf). Numbers in texts use the user's decimal separator.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "base/Parsers.h"
#include "platform/Variant.h"

namespace korvo {

class TCpExpression;
struct TFuncCategoryDesc;
struct TFuncDesc;

// ---- values

// Conversions and operations on the values of the language. Empty counts as null.
bool QueryIsNull(const Variant& value) noexcept;
// A number: a text by the user's decimal separator, a boolean as -1 or 0, a
// date-time as its day count; a text that is no number raises EConvertError.
double QueryToDouble(const Variant& value);
// QueryToDouble rounded to the nearest, halves to the even neighbour; a value
// outside the 32-bit range raises ERangeError.
int32_t QueryToInteger(const Variant& value);
// True/false; numbers are true when non-zero; a text reads "True" or "False"
// (any case) or a number; anything else raises EVariantTypeCastError.
bool QueryToBoolean(const Variant& value);
// The text form; numbers with the user's decimal separator.
std::string QueryToText(const Variant& value);
// A date-time: a text is read in the user's short date and time forms.
double QueryToDateTime(const Variant& value);
// The order of two non-null values by their kinds: < 0, 0 or > 0.
int QueryCompare(const Variant& a, const Variant& b);

// a / b as IEEE 754 with the traps off: x / 0 is an infinity, 0 / 0 NaN.
double QueryDivide(double a, double b) noexcept;

enum class TQueryArithmetic : uint8_t { Add, Subtract, Multiply, Divide };
// Null when either is null; "+" of two texts concatenates.
Variant QueryArithmetic(TQueryArithmetic op, const Variant& a, const Variant& b);

// ---- nodes

class TCpAtom {
public:
    virtual ~TCpAtom() = default;
    TCpAtom(const TCpAtom&) = delete;
    TCpAtom& operator=(const TCpAtom&) = delete;

    // Stores the expression; subclasses then bind what they hold.
    virtual void Bind(TCpExpression& expression) { expression_ = &expression; }
    virtual void Evaluate(Variant& value) = 0;

    TCpExpression* Expression() const noexcept { return expression_; }

protected:
    TCpAtom() = default;

private:
    TCpExpression* expression_ = nullptr;
};

using TCpAtomPtr = std::unique_ptr<TCpAtom>;

class TCpConst final : public TCpAtom {
public:
    explicit TCpConst(Variant value) : value_(std::move(value)) {}
    void Evaluate(Variant& value) override { value = value_; }
    const Variant& Value() const noexcept { return value_; }

private:
    Variant value_;
};

// The value of a field reference in the current row.
class TCpNameLink {
public:
    virtual ~TCpNameLink() = default;
    virtual void GetValue(Variant& value) = 0;
};

// Decides what the text between braces means.
class TCpNameSpace {
public:
    virtual ~TCpNameSpace() = default;
    virtual std::unique_ptr<TCpNameLink> Resolve(const std::string& text) = 0;
};

class TCpName final : public TCpAtom {
public:
    explicit TCpName(std::string text) : text_(std::move(text)) {}
    void Bind(TCpExpression& expression) override;
    void Evaluate(Variant& value) override;
    const std::string& Text() const noexcept { return text_; }

private:
    std::string text_;
    std::unique_ptr<TCpNameLink> link_;
};

class TCpOpUnary : public TCpAtom {
public:
    explicit TCpOpUnary(TCpAtomPtr operand) : operand_(std::move(operand)) {}
    void Bind(TCpExpression& expression) override;

protected:
    TCpAtomPtr operand_;
};

class TCpOpMinus final : public TCpOpUnary {
public:
    using TCpOpUnary::TCpOpUnary;
    void Evaluate(Variant& value) override;
};

class TCpOpNot final : public TCpOpUnary {
public:
    using TCpOpUnary::TCpOpUnary;
    void Evaluate(Variant& value) override;
};

class TCpOpBinary : public TCpAtom {
public:
    TCpOpBinary(TCpAtomPtr left, TCpAtomPtr right) : left_(std::move(left)), right_(std::move(right)) {}
    void Bind(TCpExpression& expression) override;
    // Both operands, left first, then Combine.
    void Evaluate(Variant& value) final;

protected:
    virtual void Combine(const Variant& left, const Variant& right, Variant& value) = 0;

private:
    TCpAtomPtr left_, right_;
    Variant leftValue_, rightValue_;
};

#define KORVO_QUERY_BINARY(Name)                                                                            \
    class Name final : public TCpOpBinary {                                                                 \
    public:                                                                                                 \
        using TCpOpBinary::TCpOpBinary;                                                                     \
                                                                                                            \
    protected:                                                                                              \
        void Combine(const Variant& left, const Variant& right, Variant& value) override;                   \
    };
KORVO_QUERY_BINARY(TCpOpAdd)
KORVO_QUERY_BINARY(TCpOpSub)
KORVO_QUERY_BINARY(TCpOpMul)
KORVO_QUERY_BINARY(TCpOpDiv)
KORVO_QUERY_BINARY(TCpOpEqual)
KORVO_QUERY_BINARY(TCpOpNotEqual)
KORVO_QUERY_BINARY(TCpOpLess)
KORVO_QUERY_BINARY(TCpOpLessOrEqual)
KORVO_QUERY_BINARY(TCpOpMore)
KORVO_QUERY_BINARY(TCpOpMoreOrEqual)
KORVO_QUERY_BINARY(TCpOpAnd)
KORVO_QUERY_BINARY(TCpOpOr)
#undef KORVO_QUERY_BINARY

class TCpMultyOp : public TCpAtom {
public:
    void Bind(TCpExpression& expression) override;
    void Add(TCpAtomPtr operand) { operands_.push_back(std::move(operand)); }
    size_t OperandCount() const noexcept { return operands_.size(); }

protected:
    std::vector<TCpAtomPtr> operands_;
};

class TCpFunction final : public TCpMultyOp {
public:
    explicit TCpFunction(std::string name) : name_(std::move(name)) {}
    // Binds the arguments, then finds the function by its exact name and checks the argument count.
    void Bind(TCpExpression& expression) override;
    void Evaluate(Variant& value) override;
    const std::string& Name() const noexcept { return name_; }
    int32_t FunctionID() const noexcept { return functionID_; }

private:
    std::string name_;
    int32_t functionID_ = 0;
    std::vector<Variant> arguments_; // reused between evaluations
};

// ---- function space

// The categories and functions that calls may name (QueryFunctions.h), as
// copies; parameter texts use the user's list separator.
class TFunctionSpace {
public:
    TFunctionSpace();
    virtual ~TFunctionSpace();
    TFunctionSpace(const TFunctionSpace&) = delete;
    TFunctionSpace& operator=(const TFunctionSpace&) = delete;

    int GetCategoryCount() const noexcept { return static_cast<int>(categories_.size()); }
    const TFuncCategoryDesc& GetCategory(int index) const;
    int GetFunctionCount() const noexcept { return static_cast<int>(functions_.size()); }
    const TFuncDesc& GetFunction(int index) const;
    // The first function of exactly that name (with case); -1 when none.
    int FindFunction(std::string_view name) const;

    // Runs CallQueryFunction.
    virtual void Call(int32_t id, const std::vector<Variant>& arguments, Variant& result);

protected:
    virtual void LoadFunctions();
    void LoadCategories();
    void AddCategory(const TFuncCategoryDesc& category);
    // Every "," of the parameter text becomes the user's list separator.
    void AddFunction(const TFuncDesc& function);

private:
    std::vector<std::unique_ptr<TFuncCategoryDesc>> categories_;
    std::vector<std::unique_ptr<TFuncDesc>> functions_;
};

// ---- expression

class TCpExpression {
public:
    // Owns all three; binds the tree when there is a root (the binding errors
    // are raised from here and free everything given).
    TCpExpression(TCpAtomPtr root, std::unique_ptr<TFunctionSpace> functionSpace,
                  std::unique_ptr<TCpNameSpace> nameSpace);
    ~TCpExpression();
    TCpExpression(const TCpExpression&) = delete;
    TCpExpression& operator=(const TCpExpression&) = delete;

    TCpAtom* Root() const noexcept { return root_.get(); }
    TCpNameSpace& NameSpace() const noexcept { return *nameSpace_; }
    TFunctionSpace& FunctionSpace() const noexcept { return *functionSpace_; }

    // Null without a root.
    void Evaluate(Variant& value);
    // False without a root or for null; else the value as a boolean.
    bool IsTrue();

private:
    TCpAtomPtr root_;
    std::unique_ptr<TCpNameSpace> nameSpace_;
    std::unique_ptr<TFunctionSpace> functionSpace_;
    Variant value_;
};

// ---- parser

inline constexpr const char* QueryValueExpectedText = "Ошибка в выражении: ожидается значение";
inline constexpr const char* QueryOperatorExpectedText = "Ожидается оператор в выражении";

// The list separator of function arguments: the user's, "," when none is set.
char QueryListSeparator();

// Parses the parser's text into a tree. With allowEmpty a blank text gives
// nullptr; with requireEnd text after a complete expression is an error.
// Parse errors are EStrParser with the parser's position.
TCpAtomPtr ParseQueryExpression(TStrParser& parser, bool allowEmpty, bool requireEnd);

} // namespace korvo

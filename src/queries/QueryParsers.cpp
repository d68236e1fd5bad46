// The nodes of compiled queries, the function space, the expression that owns
// a tree, and the recursive-descent parser of the query language.
#include "queries/QueryParsers.h"

#include <array>

#include "platform/SysUtils.h"
#include "queries/QueryFunctions.h"

namespace korvo {

// ---- nodes

void TCpName::Bind(TCpExpression& expression) {
    // The expression is stored before anything is resolved; every override of Bind here starts
    // with this base call.
    TCpAtom::Bind(expression);
    // The field text is resolved once here, so each row only reads through the link. The
    // expression's name space must already be in place.
    link_ = expression.NameSpace().Resolve(text_);
}

void TCpName::Evaluate(Variant& value) {
    // Bind must have run first: until then link_ is null.
    link_->GetValue(value);
}

void TCpOpUnary::Bind(TCpExpression& expression) {
    TCpAtom::Bind(expression);
    operand_->Bind(expression);
}

void TCpOpMinus::Evaluate(Variant& value) {
    operand_->Evaluate(value);
    // There are no negative constants in the tree: "-5" is this node over the constant 5, computed
    // as 0 - 5. A null operand is left in value as it is.
    if (!QueryIsNull(value)) value = QueryArithmetic(TQueryArithmetic::Subtract, Variant(int32_t(0)), value);
}

void TCpOpNot::Evaluate(Variant& value) {
    operand_->Evaluate(value);
    // Not-null is still null, so the negation of an undecided comparison stays undecided instead
    // of turning true.
    if (!QueryIsNull(value)) value = Variant(!QueryToBoolean(value));
}

void TCpOpBinary::Bind(TCpExpression& expression) {
    TCpAtom::Bind(expression);
    // Left before right, so of two unknown names the leftmost is the one reported.
    left_->Bind(expression);
    right_->Bind(expression);
}

void TCpOpBinary::Evaluate(Variant& value) {
    // No short circuit: the right side of "И" is evaluated even when the left is false, and an
    // exception raised there goes to the caller. The two values are members, so a tree holds the
    // state of one evaluation at a time and must not be evaluated from two threads at once.
    left_->Evaluate(leftValue_);
    right_->Evaluate(rightValue_);
    Combine(leftValue_, rightValue_, value);
}

void TCpOpAdd::Combine(const Variant& left, const Variant& right, Variant& value) {
    value = QueryArithmetic(TQueryArithmetic::Add, left, right);
}

void TCpOpSub::Combine(const Variant& left, const Variant& right, Variant& value) {
    value = QueryArithmetic(TQueryArithmetic::Subtract, left, right);
}

void TCpOpMul::Combine(const Variant& left, const Variant& right, Variant& value) {
    value = QueryArithmetic(TQueryArithmetic::Multiply, left, right);
}

void TCpOpDiv::Combine(const Variant& left, const Variant& right, Variant& value) {
    value = QueryArithmetic(TQueryArithmetic::Divide, left, right);
}

namespace {

// "=": two nulls are equal, one null is unequal.
bool NullAwareEqual(const Variant& left, const Variant& right) {
    const bool leftNull = QueryIsNull(left), rightNull = QueryIsNull(right);
    // With one null the answer is false without a comparison, since QueryCompare takes non-null
    // values only.
    if (leftNull || rightNull) return leftNull && rightNull;
    return QueryCompare(left, right) == 0;
}

// The order comparisons: null when either is null.
template <class Test> void CompareOrNull(const Variant& left, const Variant& right, Variant& value, Test test) {
    if (QueryIsNull(left) || QueryIsNull(right))
        value = Variant::Null();
    else
        value = Variant(test(QueryCompare(left, right)));
}

// "И" and "ИЛИ": dominant decides even beside a null; two nulls or a null
// beside the other value give null.
void Logic(const Variant& left, const Variant& right, Variant& value, bool dominant) {
    const bool leftNull = QueryIsNull(left), rightNull = QueryIsNull(right);
    // A null side reads as false here only to keep it away from QueryToBoolean; the tests below
    // look at the null flags before they use l or r. For "И" (dominant false), false with null
    // gives false and true with null gives null. For "ИЛИ" (dominant true), true with null gives
    // true and false with null gives null.
    const bool l = !leftNull && QueryToBoolean(left);
    const bool r = !rightNull && QueryToBoolean(right);
    if (!leftNull && !rightNull)
        value = Variant(dominant ? (l || r) : (l && r));
    else if ((!leftNull && l == dominant) || (!rightNull && r == dominant))
        value = Variant(dominant);
    else
        value = Variant::Null();
}

} // namespace

void TCpOpEqual::Combine(const Variant& left, const Variant& right, Variant& value) {
    value = Variant(NullAwareEqual(left, right));
}

void TCpOpNotEqual::Combine(const Variant& left, const Variant& right, Variant& value) {
    // An exact negation, so the result is never null: null <> 5 is true and null <> null is false.
    value = Variant(!NullAwareEqual(left, right));
}

void TCpOpLess::Combine(const Variant& left, const Variant& right, Variant& value) {
    CompareOrNull(left, right, value, [](int order) { return order < 0; });
}

void TCpOpLessOrEqual::Combine(const Variant& left, const Variant& right, Variant& value) {
    // Two nulls give null here although "=" gives true for them, so "<=" is not the same as "<" or
    // "=" joined by "ИЛИ".
    CompareOrNull(left, right, value, [](int order) { return order <= 0; });
}

void TCpOpMore::Combine(const Variant& left, const Variant& right, Variant& value) {
    CompareOrNull(left, right, value, [](int order) { return order > 0; });
}

void TCpOpMoreOrEqual::Combine(const Variant& left, const Variant& right, Variant& value) {
    CompareOrNull(left, right, value, [](int order) { return order >= 0; });
}

void TCpOpAnd::Combine(const Variant& left, const Variant& right, Variant& value) {
    Logic(left, right, value, false);
}

void TCpOpOr::Combine(const Variant& left, const Variant& right, Variant& value) {
    Logic(left, right, value, true);
}

void TCpMultyOp::Bind(TCpExpression& expression) {
    TCpAtom::Bind(expression);
    for (const TCpAtomPtr& operand : operands_) operand->Bind(expression);
}

void TCpFunction::Bind(TCpExpression& expression) {
    // Arguments first: in a call with an unknown name inside and an unknown function outside, the
    // inner error is the one raised.
    TCpMultyOp::Bind(expression);
    TFunctionSpace& space = expression.FunctionSpace();
    const int index = space.FindFunction(name_);
    if (index < 0) throw Exception(Format("Неизвестная функция \"%s\"", {name_}));
    const TFuncDesc& function = space.GetFunction(index);
    int32_t minimum = 0, maximum = 0;
    GetFuncArity(function, minimum, maximum);
    const auto count = static_cast<int64_t>(operands_.size());
    if (count < minimum)
        throw Exception(Format("Функция \"%s\" должна получать не менее %d параметров", {name_, minimum}));
    // -1 has to be excluded first, otherwise every argument count would exceed it.
    if (maximum != -1 && count > maximum)
        throw Exception(Format("Функция \"%s\" должна получать не более %d параметров", {name_, maximum}));
    // The identifier, not the index in the space, is kept, because Call selects the body by
    // identifier. It stays 0, which is no function, when a check above fails.
    functionID_ = function.ID;
}

void TCpFunction::Evaluate(Variant& value) {
    // The vector keeps its size after the first evaluation, so later rows overwrite the same slots
    // without allocating it again.
    arguments_.resize(operands_.size());
    for (size_t i = 0; i < operands_.size(); ++i) operands_[i]->Evaluate(arguments_[i]);
    // Goes through the expression stored by Bind, and Call is virtual, so a derived function space
    // can take over the calls.
    Expression()->FunctionSpace().Call(functionID_, arguments_, value);
}

// ---- function space

TFunctionSpace::TFunctionSpace() {
    LoadCategories();
    // Inside a constructor a virtual call runs this class's own version, so an override in a
    // derived class is not reached from here.
    LoadFunctions();
}

TFunctionSpace::~TFunctionSpace() = default;

const TFuncCategoryDesc& TFunctionSpace::GetCategory(int index) const {
    // A negative index becomes a huge unsigned one, so at() raises std::out_of_range for it as for
    // an index past the end.
    return *categories_.at(static_cast<size_t>(index));
}

const TFuncDesc& TFunctionSpace::GetFunction(int index) const {
    return *functions_.at(static_cast<size_t>(index));
}

int TFunctionSpace::FindFunction(std::string_view name) const {
    // A linear search is enough: TCpFunction::Bind does it once per call in the text and
    // evaluation then uses the identifier.
    for (size_t i = 0; i < functions_.size(); ++i)
        if (functions_[i]->Name == name) return static_cast<int>(i);
    return -1;
}

void TFunctionSpace::Call(int32_t id, const std::vector<Variant>& arguments, Variant& result) {
    CallQueryFunction(id, arguments, result);
}

void TFunctionSpace::LoadCategories() {
    for (const TFuncCategoryDesc& category : QueryFuncCategories()) AddCategory(category);
}

void TFunctionSpace::LoadFunctions() {
    for (const TFuncDesc& function : QueryFuncDescs()) AddFunction(function);
}

void TFunctionSpace::AddCategory(const TFuncCategoryDesc& category) {
    // Each entry has its own allocation, so references handed out by GetCategory stay valid when
    // the vector grows.
    categories_.push_back(std::make_unique<TFuncCategoryDesc>(category));
}

void TFunctionSpace::AddFunction(const TFuncDesc& function) {
    // A copy is changed, not the shared constant table. With ";" as the separator "a, b" becomes
    // "a; b"; the separator is the one in force when the space is made.
    auto copy = std::make_unique<TFuncDesc>(function);
    for (char& ch : copy->Params)
        if (ch == ',') ch = QueryListSeparator();
    functions_.push_back(std::move(copy));
}

// ---- expression

TCpExpression::TCpExpression(TCpAtomPtr root, std::unique_ptr<TFunctionSpace> functionSpace,
                             std::unique_ptr<TCpNameSpace> nameSpace)
    : root_(std::move(root)), nameSpace_(std::move(nameSpace)), functionSpace_(std::move(functionSpace)) {
    // Runs after all members are initialised, because the nodes reach back through NameSpace() and
    // FunctionSpace() while they bind.
    if (root_) root_->Bind(*this);
}

TCpExpression::~TCpExpression() {
    // Members are destroyed in reverse order of declaration, which would leave root_, declared
    // first, until last; hence the explicit reset.
    root_.reset(); // the links go before the name space that made them
}

void TCpExpression::Evaluate(Variant& value) {
    if (root_)
        root_->Evaluate(value);
    else
        value = Variant::Null();
}

bool TCpExpression::IsTrue() {
    if (!root_) return false;
    root_->Evaluate(value_);
    // Null counts as false only at this outermost step. With {X} null, both "{X} > 5" and "НЕ {X}
    // > 5" evaluate to null, so IsTrue is false for both.
    return !QueryIsNull(value_) && QueryToBoolean(value_);
}

// ---- parser

char QueryListSeparator() {
    const char separator = UserFormatSettings().ListSeparator;
    return separator ? separator : ',';
}

namespace {

enum : int32_t { kwOr, kwAnd, kwNot };
constexpr std::array<TStrParserKeyword, 3> kKeywords{{{"ИЛИ", kwOr}, {"И", kwAnd}, {"НЕ", kwNot}}};

// Gives every binary node class a factory of one signature, so that the operator tables can hold
// them as plain function pointers.
template <class Node> TCpAtomPtr MakeBinary(TCpAtomPtr left, TCpAtomPtr right) {
    return std::make_unique<Node>(std::move(left), std::move(right));
}

using TBinaryMaker = TCpAtomPtr (*)(TCpAtomPtr, TCpAtomPtr);
struct TOperatorEntry {
    std::string_view Text;
    TBinaryMaker Make;
};

// In the order they are tried, so that "<>" and "<=" are not read as "<".
constexpr std::array<TOperatorEntry, 6> kComparisons{{{"=", MakeBinary<TCpOpEqual>},
                                                      {"<>", MakeBinary<TCpOpNotEqual>},
                                                      {"<=", MakeBinary<TCpOpLessOrEqual>},
                                                      {">=", MakeBinary<TCpOpMoreOrEqual>},
                                                      {"<", MakeBinary<TCpOpLess>},
                                                      {">", MakeBinary<TCpOpMore>}}};
constexpr std::array<TOperatorEntry, 2> kSums{{{"+", MakeBinary<TCpOpAdd>}, {"-", MakeBinary<TCpOpSub>}}};
constexpr std::array<TOperatorEntry, 2> kProducts{{{"*", MakeBinary<TCpOpMul>}, {"/", MakeBinary<TCpOpDiv>}}};

// One method per precedence level, loosest first: Expression ("ИЛИ"), Conjunction ("И"), Negation
// ("НЕ" and comparisons), Sum, Product, Unary, Primary. Each level reads its operands through the
// next tighter one, so 1 + 2 * 3 becomes 1 + (2 * 3).
class TQueryParser {
public:
    explicit TQueryParser(TStrParser& parser) : p_(parser), separator_(1, QueryListSeparator()) {}

    TCpAtomPtr Expression() {
        TCpAtomPtr left = Conjunction();
        while (p_.MatchKeyword(kKeywords, kwOr)) left = MakeBinary<TCpOpOr>(std::move(left), Conjunction());
        return left;
    }

private:
    TCpAtomPtr Conjunction() {
        TCpAtomPtr left = Negation();
        while (p_.MatchKeyword(kKeywords, kwAnd)) left = MakeBinary<TCpOpAnd>(std::move(left), Negation());
        return left;
    }

    TCpAtomPtr Negation() {
        // "НЕ" takes in a whole comparison: "НЕ {A} = 1" means НЕ ({A} = 1). The recursion also
        // accepts a repeated "НЕ".
        if (p_.MatchKeyword(kKeywords, kwNot)) return std::make_unique<TCpOpNot>(Negation());
        TCpAtomPtr left = Sum();
        // At most one comparison per level. In "a < b < c" the second "<" stays unread and the
        // caller meets it as leftover text; "(a < b) < c" is accepted.
        if (const TOperatorEntry* op = MatchOperator(kComparisons)) return op->Make(std::move(left), Sum());
        return left;
    }

    TCpAtomPtr Sum() {
        // The tree built so far becomes the left operand of each new node, so 10 - 3 - 2 is (10 -
        // 3) - 2 = 5.
        TCpAtomPtr left = Product();
        while (const TOperatorEntry* op = MatchOperator(kSums)) left = op->Make(std::move(left), Product());
        return left;
    }

    TCpAtomPtr Product() {
        TCpAtomPtr left = Unary();
        while (const TOperatorEntry* op = MatchOperator(kProducts)) left = op->Make(std::move(left), Unary());
        return left;
    }

    TCpAtomPtr Unary() {
        // A leading plus leaves no node, so it neither converts nor checks its operand.
        if (p_.MatchText("+", TStrMatchCase::Exact)) return Unary();
        if (p_.MatchText("-", TStrMatchCase::Exact)) return std::make_unique<TCpOpMinus>(Unary());
        return Primary();
    }

    TCpAtomPtr Primary() {
        if (p_.MatchText("(", TStrMatchCase::Exact)) {
            // Brackets restart at the loosest level and leave no node of their own; the shape of
            // the tree keeps the grouping.
            TCpAtomPtr inner = Expression();
            p_.RequireText(")", TStrMatchCase::Exact);
            return inner;
        }
        if (p_.ReadQuoted('"', '"', true) || p_.ReadQuoted('\'', '\'', true))
            return std::make_unique<TCpConst>(Variant(p_.Token()));
        bool isInteger = false;
        if (p_.ReadNumber(isInteger)) {
            if (isInteger) return std::make_unique<TCpConst>(Variant(StrToInt(p_.Token())));
            return std::make_unique<TCpConst>(Variant(StrToFloat(p_.Token())));
        }
        // Must come after ReadNumber, which has already taken the hexadecimal numbers that fit. It
        // returns quietly when there is no such number, and the remaining forms are tried.
        RaiseOnHexOutOfRange();
        if (p_.ReadFunctionName()) return Call(p_.Token());
        if (p_.ReadQuoted('{', '}', false)) return std::make_unique<TCpName>(p_.Token());
        throw EStrParser(p_, QueryValueExpectedText);
    }

    TCpAtomPtr Call(std::string name) {
        // Neither the name nor the argument count is checked while parsing; that waits for
        // TCpFunction::Bind.
        auto call = std::make_unique<TCpFunction>(std::move(name));
        // An empty list is accepted only here, before the first argument. After a separator a
        // value is required, so "F(1;)" fails in Primary with QueryValueExpectedText.
        if (p_.MatchText(")", TStrMatchCase::Exact)) return call;
        for (;;) {
            call->Add(Expression());
            if (p_.MatchText(")", TStrMatchCase::Exact)) return call;
            p_.RequireText(separator_, TStrMatchCase::Exact);
        }
    }

    // "$" and hexadecimal digits that ReadNumber refused: beyond 32 bits.
    void RaiseOnHexOutOfRange() const {
        const std::string_view text = p_.Text();
        // end is the index of the last character taken, starting on the "$". For "$1FFFFFFFF" at
        // position 0 it stops at 9 and ten characters go to StrToInt. A lone "$" leaves end
        // unmoved and raises nothing here.
        size_t end = p_.Position();
        if (end >= text.size() || text[end] != '$') return;
        while (end + 1 < text.size() && HexCharValue(text[end + 1]) >= 0) ++end;
        if (end > p_.Position()) StrToInt(text.substr(p_.Position(), end + 1 - p_.Position()));
    }

    template <size_t N> const TOperatorEntry* MatchOperator(const std::array<TOperatorEntry, N>& table) {
        // The first entry that matches wins, so table order matters. The returned pointer stays
        // valid because the tables are constants of namespace scope.
        for (const TOperatorEntry& entry : table)
            if (p_.MatchText(entry.Text, TStrMatchCase::Exact)) return &entry;
        return nullptr;
    }

    // The caller's parser, not a copy: ParseQueryExpression checks its end after the tree is
    // built.
    TStrParser& p_;
    std::string separator_;
};

} // namespace

TCpAtomPtr ParseQueryExpression(TStrParser& parser, bool allowEmpty, bool requireEnd) {
    parser.SkipBlanks();
    // Blanks are skipped first, so a text of spaces counts as empty. The null root is valid for
    // TCpExpression, which then evaluates to null. Without allowEmpty the same text fails in
    // Primary.
    if (allowEmpty && parser.Eof()) return nullptr;
    TCpAtomPtr root = TQueryParser(parser).Expression();
    // Without requireEnd the parser is left where the expression stopped, and the caller can read
    // on from there.
    if (requireEnd && !parser.Eof()) throw EStrParser(parser, QueryOperatorExpectedText);
    return root;
}

} // namespace korvo

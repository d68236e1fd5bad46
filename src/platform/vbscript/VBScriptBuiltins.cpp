// Operators of VBScript, the values' numbers and texts, and the lookup of
// the built-in library (see VBScriptBuiltins.h). Integer arithmetic stays in
// Long while the result fits, else goes to Double; Currency stays Currency
// with integers; comparisons of Null give Null; And, Or, Xor, Eqv and Imp
// are bitwise and keep Boolean when both operands are Boolean.
#include "platform/vbscript/VBScriptBuiltins.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <string>
#include <unordered_map>

#include "platform/CodePages.h"
#include "platform/vbscript/VBScriptLibrary.h"

namespace korvo::vbscript {

namespace {

// Evaluates the operators of a script, turns values into numbers and texts, and finds and calls
// built-in functions and constants. Operate first tries a short integer path (IntOperandOf,
// IntegerRulesGive, IntegerResult) and otherwise applies the general rules, which convert through
// NumberOf, TextOf and VbsLongOf. A folded name goes to FindBuiltin, and the index it gives goes
// to CallBuiltin. Conversions depend on the regional forms of the current state, held in this
// per-thread pointer; TBuiltinScope sets and restores it, and while it is null CurrentBuiltins
// supplies a fallback.
thread_local TBuiltinState* CurrentBuiltinState = nullptr;

// The width of an integral operand: Byte 0, Integer 1 (Empty and Boolean
// too), Long 2.
int VbsIntRank(const Variant& value) {
    switch (value.BaseType()) {
    case varByte: return 0;
    case varInteger: return 2;
    // Also reached for types that are not integral; their rank has no effect, because callers use
    // it only once both operands proved integral.
    default: return 1;
    }
}

// An integer result in the widest operand's type, or the next wider one
// that holds it (Byte, Integer, Long, then Double).
Variant VbsIntResult(int64_t value, int rank = 2) {
    // The rank is a lower bound, so results widen but do not shrink below the operands: Byte 200 +
    // Byte 100 skips this line and gives Integer 300, while Long 1 + Long 1 stays Long.
    if (rank <= 0 && value >= 0 && value <= 255) return Variant(static_cast<uint8_t>(value));
    if (rank <= 1 && value >= std::numeric_limits<int16_t>::min() && value <= std::numeric_limits<int16_t>::max())
        return Variant(static_cast<int16_t>(value));
    if (value >= std::numeric_limits<int32_t>::min() && value <= std::numeric_limits<int32_t>::max())
        return Variant(static_cast<int32_t>(value));
    // Reached when 32 bits are not enough, as for 2147483647 + 1.
    return Variant(static_cast<double>(value));
}

int64_t VbsLongOf(const Variant& value, const TPos& pos) {
    const double number = NumberOf(value, pos);
    // Under the default rounding mode halves go to the even neighbour: 2.5 gives 2 and 3.5 gives
    // 4.
    const double rounded = std::nearbyint(number);
    // The range is tested after rounding, so 2147483647.4 passes and 2147483647.5 overflows. The
    // negated form also catches NaN, for which both comparisons are false.
    if (!(rounded >= -2147483648.0 && rounded <= 2147483647.0)) Raise(ErrOverflow, pos);
    return static_cast<int64_t>(rounded);
}

// -1, 0 or 1; false when either side is Null.
bool VbsCompare(const Variant& a, const Variant& b, const TPos& pos, int& order) {
    // order is left unset here, so a caller must test the result before reading it.
    if (a.IsNull() || b.IsNull()) return false;
    if (IsObjectValue(a) || IsObjectValue(b) || a.IsArray() || b.IsArray()) Raise(ErrTypeMismatch, pos);
    const bool as = a.IsString(), bs = b.IsString();
    // Empty against a text counts as the empty text, not as 0. The comparison is by bytes, so case
    // matters.
    if ((as && bs) || (as && b.IsEmpty()) || (bs && a.IsEmpty())) {
        const std::string x = as ? a.StringRef() : std::string();
        const std::string y = bs ? b.StringRef() : std::string();
        const int c = x.compare(y);
        order = c < 0 ? -1 : c > 0 ? 1 : 0;
        return true;
    }
    if (as || bs) {
        // A number and a text: the text as a number when it is one, else the number is less.
        const Variant& text = as ? a : b;
        double number = 0;
        if (!ParseNumberText(text.StringRef(), Regional(), number)) {
            // A text that is no number ranks above every number: "abc" > 5 gives order 1 with the
            // text on the left and -1 with it on the right.
            order = as ? 1 : -1;
            return true;
        }
        const double x = as ? number : NumberOf(a, pos);
        const double y = as ? NumberOf(b, pos) : number;
        order = x < y ? -1 : x > y ? 1 : 0;
        return true;
    }
    // What remains compares as Double, with Empty as 0 and True as -1, so True < 0 holds.
    const double x = NumberOf(a, pos), y = NumberOf(b, pos);
    order = x < y ? -1 : x > y ? 1 : 0;
    return true;
}

// Currency with Currency or an integer type stays Currency.
bool VbsCurrencyResult(const Variant& a, const Variant& b) {
    const bool ca = a.BaseType() == varCurrency, cb = b.BaseType() == varCurrency;
    // At least one side must be Currency and neither may be outside Currency and the integral
    // types; Currency with Double therefore gives a Double.
    return (ca || cb) && (ca || IsIntegral(a)) && (cb || IsIntegral(b));
}

Variant VbsCurrency(double value, const TPos& pos) {
    // A failed conversion is turned into a script error that carries the position.
    try {
        return Variant(Currency::FromDouble(value));
    } catch (const std::exception&) {
        Raise(ErrOverflow, pos);
    }
}

Variant VbsLogic(TOp op, const Variant& a, const Variant& b, const TPos& pos) {
    const bool unary = op == TOp::Not;
    // Null has to be answered before the conversions below, since VbsLongOf raises an error for
    // it. For Not, b is ignored.
    if (a.IsNull() || (!unary && b.IsNull())) return Variant::Null();
    const bool boolean = a.BaseType() == varBoolean && (unary || b.BaseType() == varBoolean);
    // True is -1, all bits set, so the bitwise operators also work as logical ones: Not True is
    // ~(-1) = 0, which is False.
    const int64_t x = a.BaseType() == varBoolean ? (a.AsBoolean() ? -1 : 0) : VbsLongOf(a, pos);
    const int64_t y = unary ? 0 : b.BaseType() == varBoolean ? (b.AsBoolean() ? -1 : 0) : VbsLongOf(b, pos);
    int64_t r = 0;
    switch (op) {
    case TOp::Not: r = ~x; break;
    case TOp::And: r = x & y; break;
    case TOp::Or: r = x | y; break;
    case TOp::Xor: r = x ^ y; break;
    // Sets the bits in which both sides agree: 5 Eqv 3 is ~(5 xor 3) = ~6 = -7.
    case TOp::Eqv: r = ~(x ^ y); break;
    default: r = ~x | y; break; // Imp
    }
    r = static_cast<int32_t>(r);
    // Only an all-Boolean operation returns Boolean; True And 6 is -1 & 6 = 6, a Long.
    if (boolean) return Variant(r != 0);
    return Variant(static_cast<int32_t>(r));
}

} // namespace

bool IsIntegral(const Variant& value) {
    switch (value.BaseType()) {
    case varEmpty:
    case varBoolean:
    case varByte:
    case varSmallint:
    case varInteger:
        // An array can report one of these element types as its base type, and it is no number.
        return !value.IsArray();
    default:
        return false;
    }
}

double NumberOf(const Variant& stored, const TPos& pos) {
    // Works on the value behind a reference, so callers may pass a stored variable as it is.
    const Variant& value = stored.Deref();
    switch (value.BaseType()) {
    case varEmpty:
        return 0;
    case varBoolean:
        return value.AsBoolean() ? -1 : 0;
    case varNull:
        // Raise is relied on not to return; otherwise control would run on into the next case.
        Raise(ErrInvalidUseOfNull, pos);
    case varDispatch:
    case varUnknown:
        Raise(ErrTypeMismatch, pos);
    default:
        break;
    }
    if (value.IsArray()) Raise(ErrTypeMismatch, pos);
    if (value.IsString()) {
        double number = 0;
        // The text is read by the current regional forms, so the same text can be a number under
        // one host and a type mismatch under another.
        if (!ParseNumberText(value.StringRef(), Regional(), number)) Raise(ErrTypeMismatch, pos);
        return number;
    }
    try {
        return value.AsDouble();
    } catch (const std::exception&) {
        Raise(ErrTypeMismatch, pos);
    }
}

std::string TextOf(const Variant& stored, const TPos& pos) {
    const Variant& value = stored.Deref();
    if (value.IsString()) return value.StringRef();
    // Callers that accept Null must handle it first, as the Concat case of Operate does.
    if (value.IsNull()) Raise(ErrInvalidUseOfNull, pos);
    if (value.IsArray() || IsObjectValue(value)) Raise(ErrTypeMismatch, pos);
    switch (value.BaseType()) {
    // These two words are fixed, unlike the numbers and dates below, which follow the regional
    // forms.
    case varBoolean: return value.AsBoolean() ? "True" : "False";
    case varEmpty: return {};
    case varSingle: return NumberText(value.AsDouble(), Regional(), 7);
    case varDouble:
    case varCurrency: return NumberText(value.AsDouble(), Regional());
    case varDate: return DateText(value.AsDate(), Regional());
    default: break;
    }
    try {
        return value.AsString();
    } catch (const std::exception&) {
        Raise(ErrTypeMismatch, pos);
    }
}

bool IntOperandOf(const Variant& value, TIntOperand& operand) {
    // Tests the full type rather than the base type. Any type not listed, Null and texts included,
    // returns false with operand untouched and leaves the work to the general rules.
    switch (value.Type()) {
    case varEmpty:
        // Empty and Boolean get Integer's rank but Number = false, which keeps them out of the
        // integer comparisons.
        operand = {0, 1, false};
        return true;
    case varBoolean:
        operand = {value.AsBoolean() ? -1 : 0, 1, false};
        return true;
    case varByte:
    case varSmallint:
    case varInteger:
        operand = {value.AsInt64(), VbsIntRank(value), true};
        return true;
    default:
        return false;
    }
}

bool IntegerRulesGive(TOp op, const TIntOperand& a, const TIntOperand& b) {
    switch (op) {
    case TOp::Add:
    case TOp::Sub:
    case TOp::Mul:
        return true;
    case TOp::IntDiv:
    case TOp::Mod:
        // A zero divisor is declined here so that Operate reaches the general rules, which raise
        // the error; IntegerResult has no position to report one.
        return b.Value != 0;
    case TOp::Eq:
    case TOp::Ne:
    case TOp::Lt:
    case TOp::Gt:
    case TOp::Le:
    case TOp::Ge:
        // Empty and Boolean compare by the general rules.
        return a.Number && b.Number;
    default:
        return false;
    }
}

// Call it only after IntegerRulesGive accepted the same operator and operands: the division is
// unchecked, and an operator not listed would be answered as >=.
Variant IntegerResult(TOp op, const TIntOperand& a, const TIntOperand& b) {
    const int64_t x = a.Value, y = b.Value;
    const int rank = std::max(a.Rank, b.Rank);
    switch (op) {
    case TOp::Add: return VbsIntResult(x + y, rank);
    case TOp::Sub: return VbsIntResult(x - y, rank);
    // Operands of at most 32 bits cannot overflow the 64-bit product; VbsIntResult then picks the
    // type.
    case TOp::Mul: return VbsIntResult(x * y, rank);
    case TOp::IntDiv: return VbsIntResult(x / y, rank);
    case TOp::Mod: return VbsIntResult(x % y, rank);
    case TOp::Eq: return Variant(x == y);
    case TOp::Ne: return Variant(x != y);
    case TOp::Lt: return Variant(x < y);
    case TOp::Gt: return Variant(x > y);
    case TOp::Le: return Variant(x <= y);
    default: return Variant(x >= y);
    }
}

// Rebuilds a value of the given type from the number. The casts do not check the range, so type
// should be one that holds Value; types not listed give a Long.
Variant TIntOperand::ToVariant(TVarType type) const {
    switch (type) {
    case varEmpty: return {};
    case varBoolean: return Variant(Value != 0);
    case varByte: return Variant(static_cast<uint8_t>(Value));
    case varSmallint: return Variant(static_cast<int16_t>(Value));
    default: return Variant(static_cast<int32_t>(Value));
    }
}

Variant Operate(TOp op, const Variant& storedA, const Variant& storedB, const TPos& pos) {
    const Variant& a = storedA.Deref();
    const Variant& b = storedB.Deref();
    // The common integer case ends here; everything this path declines falls through to the
    // general rules.
    if (TIntOperand x, y; IntOperandOf(a, x) && IntOperandOf(b, y) && IntegerRulesGive(op, x, y))
        return IntegerResult(op, x, y);
    switch (op) {
    case TOp::Neg:
        if (a.IsNull()) return Variant::Null();
        // Negating in 64 bits lets the result widen: -(-32768) as Integer becomes Long 32768, and
        // Byte 5 becomes Integer -5.
        if (IsIntegral(a))
            return VbsIntResult(-(a.BaseType() == varBoolean ? (a.AsBoolean() ? -1 : 0) : a.AsInt64()), VbsIntRank(a));
        return Variant(-NumberOf(a, pos));
    case TOp::Not:
    case TOp::And:
    case TOp::Or:
    case TOp::Xor:
    case TOp::Eqv:
    case TOp::Imp:
        return VbsLogic(op, a, b, pos);
    case TOp::Concat:
        // Null joined with a text counts as the empty text; only two Nulls give Null.
        if (a.IsNull() && b.IsNull()) return Variant::Null();
        return Variant((a.IsNull() ? std::string() : TextOf(a, pos)) + (b.IsNull() ? std::string() : TextOf(b, pos)));
    case TOp::Is: {
        if (!IsObjectValue(a) || !IsObjectValue(b)) Raise(ErrObjectRequired, pos);
        // COM guarantees one IUnknown pointer per object, so two different interfaces of the same
        // object compare as equal.
        const ComPtr<IUnknown> x = QueryInterfaceAs<IUnknown>(a.AsUnknown());
        const ComPtr<IUnknown> y = QueryInterfaceAs<IUnknown>(b.AsUnknown());
        return Variant(x.Get() == y.Get());
    }
    case TOp::Eq:
    case TOp::Ne:
    case TOp::Lt:
    case TOp::Gt:
    case TOp::Le:
    case TOp::Ge: {
        int order = 0;
        if (!VbsCompare(a, b, pos, order)) return Variant::Null();
        switch (op) {
        case TOp::Eq: return Variant(order == 0);
        case TOp::Ne: return Variant(order != 0);
        case TOp::Lt: return Variant(order < 0);
        case TOp::Gt: return Variant(order > 0);
        case TOp::Le: return Variant(order <= 0);
        default: return Variant(order >= 0);
        }
    }
    default:
        break;
    }
    // Stands before the arithmetic because NumberOf raises on Null; it also makes Null / 0 give
    // Null instead of a division error.
    if (a.IsNull() || b.IsNull()) return Variant::Null();
    // Two texts are joined even when both look like numbers: "1" + "2" is "12", whereas "1" + 2
    // goes on to NumberOf and gives 3.
    if (op == TOp::Add && a.IsString() && b.IsString()) return Variant(a.StringRef() + b.StringRef());
    if (op == TOp::Add && ((a.IsString() && b.IsEmpty()) || (b.IsString() && a.IsEmpty())))
        return Variant(a.IsString() ? a.StringRef() : b.StringRef());
    const bool integral = IsIntegral(a) && IsIntegral(b);
    const int rank = std::max(VbsIntRank(a), VbsIntRank(b));
    auto ival = [](const Variant& v) -> int64_t {
        return v.BaseType() == varBoolean ? (v.AsBoolean() ? -1 : 0) : v.AsInt64();
    };
    switch (op) {
    case TOp::Add:
    case TOp::Sub: {
        if (integral) return VbsIntResult(op == TOp::Add ? ival(a) + ival(b) : ival(a) - ival(b), rank);
        const double r = op == TOp::Add ? NumberOf(a, pos) + NumberOf(b, pos) : NumberOf(a, pos) - NumberOf(b, pos);
        const bool dateA = a.BaseType() == varDate, dateB = b.BaseType() == varDate;
        // A date plus or minus a number is a date, but the difference of two dates stays a plain
        // number of days.
        if ((dateA || dateB) && !(op == TOp::Sub && dateA && dateB)) return DateResult(r, pos);
        if (VbsCurrencyResult(a, b)) return VbsCurrency(r, pos);
        return Variant(r);
    }
    case TOp::Mul:
        if (integral) return VbsIntResult(ival(a) * ival(b), rank);
        if (VbsCurrencyResult(a, b)) return VbsCurrency(NumberOf(a, pos) * NumberOf(b, pos), pos);
        return Variant(NumberOf(a, pos) * NumberOf(b, pos));
    case TOp::Div: {
        // The quotient is a Double even for whole operands: 7 / 2 is 3.5 and 6 / 3 is the Double
        // 2.
        const double divisor = NumberOf(b, pos);
        if (divisor == 0) Raise(ErrDivByZero, pos);
        return Variant(NumberOf(a, pos) / divisor);
    }
    case TOp::IntDiv:
    case TOp::Mod: {
        if (integral) {
            const int64_t y = ival(b);
            // Integers divided by zero arrive here, having been declined by IntegerRulesGive.
            if (y == 0) Raise(ErrDivByZero, pos);
            return VbsIntResult(op == TOp::IntDiv ? ival(a) / y : ival(a) % y, rank);
        }
        const int64_t x = VbsLongOf(a, pos), y = VbsLongOf(b, pos);
        if (y == 0) Raise(ErrDivByZero, pos);
        return VbsIntResult(op == TOp::IntDiv ? x / y : x % y);
    }
    case TOp::Pow: {
        const double r = std::pow(NumberOf(a, pos), NumberOf(b, pos));
        // NaN arises for instance from a negative base with a fractional exponent, as in (-8) ^
        // 0.5.
        if (std::isnan(r)) Raise(ErrInvalidCall, pos);
        return Variant(r);
    }
    default:
        Raise(ErrSyntax, pos);
    }
}

namespace {

// Every built-in function and constant by folded name: functions index the
// list of tables in order, constants follow them.
struct TBuiltinIndex {
    std::vector<const TBuiltin*> Functions;
    std::unordered_map<std::string, int32_t> ByName;

    TBuiltinIndex() {
        for (const auto table : {ConversionBuiltins(), StringBuiltins(), MathBuiltins(), DateBuiltins(), ObjectBuiltins()})
            for (const TBuiltin& builtin : table) {
                // The size before the push is the position the function is about to take. emplace
                // keeps the first entry of a repeated name, so an earlier table wins, and
                // functions win over constants.
                ByName.emplace(builtin.Name, static_cast<int32_t>(Functions.size()));
                // Keeps the address of the table's own entry, so the tables must live as long as
                // this index.
                Functions.push_back(&builtin);
            }
        const auto constants = NamedConstants();
        for (size_t i = 0; i < constants.size(); ++i)
            ByName.emplace(constants[i].Name, static_cast<int32_t>(Functions.size() + i));
    }
};

const TBuiltinIndex& Builtins() {
    // Built once, on the first lookup or call; C++ makes this initialisation thread-safe.
    static const TBuiltinIndex index;
    return index;
}

} // namespace

// The match is exact, so the name must already be folded the way the tables are. Gives -1 when
// nothing has that name.
int32_t FindBuiltin(const std::string& folded) {
    const auto& byName = Builtins().ByName;
    const auto found = byName.find(folded);
    return found == byName.end() ? -1 : found->second;
}

// index must come from a successful FindBuiltin; the -1 of a failed one must be handled before
// this call.
Variant CallBuiltin(int32_t index, std::vector<Variant>& args, const TPos& pos) {
    const auto& functions = Builtins().Functions;
    const auto at = static_cast<size_t>(index);
    if (at >= functions.size()) {
        // With 100 functions, index 103 would be constant number 3. This relies on NamedConstants
        // keeping the order it had when the index was built.
        const TNamedConstant& constant = NamedConstants()[at - functions.size()];
        if (!args.empty()) Raise(ErrTypeMismatch, pos);
        return constant.IsText ? Variant(std::string(constant.Text)) : Variant(constant.Number);
    }
    const TBuiltin& builtin = *functions[at];
    if (args.size() < builtin.MinArgs || args.size() > builtin.MaxArgs) Raise(ErrWrongArgCount, pos);
    return builtin.Fn(args, pos);
}

// Scopes nest: each remembers the state it replaced, so they must end in reverse order, on the
// thread that opened them. state is held by address and must outlive the scope.
TBuiltinScope::TBuiltinScope(TBuiltinState& state) noexcept : previous_(CurrentBuiltinState) {
    CurrentBuiltinState = &state;
}

TBuiltinScope::~TBuiltinScope() { CurrentBuiltinState = previous_; }

TBuiltinState& CurrentBuiltins() {
    // One per thread and kept between calls, so whatever is changed in it outside a scope is still
    // there at the next such call.
    static thread_local TBuiltinState fallback;
    return CurrentBuiltinState ? *CurrentBuiltinState : fallback;
}

const TFormatSettings& Regional() {
    static const TFormatSettings invariant = RegionalFormsOf(0);
    TBuiltinState& state = CurrentBuiltins();
    // Looked up anew on each call, so a nested scope with another host changes how numbers and
    // dates are read and written until it ends.
    return state.Host ? state.Host->Regional() : invariant;
}

TFormatSettings RegionalFormsOf(LCID locale) {
    // The low 16 bits of an LCID are its language identifier; masking ignores the sort order above
    // them. Every other locale, 0 included, gets the month-first forms below.
    if ((locale & 0xFFFF) == 1049) return RussianFormatSettings();
    TFormatSettings forms;
    forms.ShortDateFormat = "m/d/yyyy";
    forms.LongDateFormat = "dddd, mmmm d, yyyy";
    forms.LongTimeFormat = "h:nn:ss AMPM";
    return forms;
}

bool IsObjectValue(const Variant& value) {
    // Looks at the type alone, not at the pointer, so an object value that refers to nothing
    // counts too.
    return value.BaseType() == varDispatch || value.BaseType() == varUnknown;
}

// The cast loses nothing, since VbsLongOf has already rounded the number and refused what exceeds
// 32 bits.
int32_t LongOf(const Variant& value, const TPos& pos) { return static_cast<int32_t>(VbsLongOf(value, pos)); }

int32_t LongArgOr(std::vector<Variant>& args, size_t i, int32_t fallback, const TPos& pos) {
    // The fallback stands in for an argument that was not given; a given one goes to LongArg
    // whatever it holds.
    return ArgGiven(args, i) ? LongArg(args, i, pos) : fallback;
}

bool NullAmong(std::vector<Variant>& args, size_t count) {
    // Checks the first count arguments; a shorter list is fine, as omitted ones are not looked at.
    for (size_t i = 0; i < count && i < args.size(); ++i)
        if (ArgAt(args, i).IsNull()) return true;
    return false;
}

} // namespace korvo::vbscript

// The mathematical functions of VBScript and those over arrays and types:
// Abs ... Tan, Rnd and Randomize (the language's 24-bit generator), Int,
// Fix, Round (halves to even), Array, LBound, UBound, the Is* tests,
// TypeName and VarType.
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "platform/DateTime.h"
#include "platform/vbscript/VBScriptLibrary.h"

namespace korvo::vbscript {

namespace {

using TMathFn = double (*)(double);

// A function of one Double; error 5 when the result is no number, 6 when infinite.
template <TMathFn Fn> Variant MathOfDouble(std::vector<Variant>& args, const TPos& pos) {
    // Null is refused here, before NumberOf sees it, so Sin(Null) raises an error, while Abs, Int,
    // Fix and Round give Null back.
    if (ArgAt(args, 0).IsNull()) Raise(ErrInvalidUseOfNull, pos);
    const double result = Fn(NumberOf(ArgAt(args, 0), pos));
    if (std::isnan(result)) Raise(ErrInvalidCall, pos);
    if (std::isinf(result)) Raise(ErrOverflow, pos);
    return Variant(result);
}

// NaN is the signal that MathOfDouble turns into ErrInvalidCall. Without the test Log(0) would
// give minus infinity and be reported as an overflow.
double MathLog(double x) { return x > 0 ? std::log(x) : std::nan(""); }
// Zero is allowed and gives 0; a number below zero becomes NaN and so ErrInvalidCall.
double MathSqr(double x) { return x >= 0 ? std::sqrt(x) : std::nan(""); }
double MathAtn(double x) { return std::atan(x); }
double MathCos(double x) { return std::cos(x); }
double MathSin(double x) { return std::sin(x); }
double MathTan(double x) { return std::tan(x); }
// A result too large for a Double comes back as infinity, as for Exp(710), and MathOfDouble
// reports that as ErrOverflow.
double MathExp(double x) { return std::exp(x); }

// Whole-number functions keep the integer types; others become Double.
Variant MathWhole(std::vector<Variant>& args, const TPos& pos, double (*whole)(double)) {
    const Variant& value = ArgAt(args, 0);
    if (value.IsNull()) return Variant::Null();
    // An integer is already whole and goes back with its type unchanged. Empty and Boolean are
    // held out of this shortcut, so they pass through NumberOf and come out as Double.
    if (IsIntegral(value) && value.BaseType() != varEmpty && value.BaseType() != varBoolean) return value;
    const double result = whole(NumberOf(value, pos));
    // Currency stays Currency, although the rounding itself is done on a Double.
    if (value.BaseType() == varCurrency) return Variant(Currency::FromDouble(result));
    return Variant(result);
}

// This is the rounding of Int and the next one that of Fix; they differ below zero, where
// Int(-2.5) is -3 and Fix(-2.5) is -2.
double MathFloor(double x) { return std::floor(x); }
double MathTrunc(double x) { return std::trunc(x); }

Variant MathAbs(std::vector<Variant>& args, const TPos& pos) {
    const Variant& value = ArgAt(args, 0);
    if (value.IsNull()) return Variant::Null();
    switch (value.BaseType()) {
    case varByte: return value;
    // The positive of -32768 does not fit 16 bits, so that one value widens to a 32-bit 32768. For
    // the rest the cast is needed to keep the type, because std::abs works on int.
    case varSmallint: return value.AsInteger() == -32768 ? Variant(int32_t(32768)) : Variant(static_cast<int16_t>(std::abs(value.AsInteger())));
    // std::abs of INT32_MIN would overflow, so the answer for it is the Double 2147483648.
    case varInteger: return value.AsInteger() == INT32_MIN ? Variant(2147483648.0) : Variant(std::abs(value.AsInteger()));
    // The sign is removed from the raw 64-bit count, so no digits pass through a Double.
    case varCurrency: return Variant(Currency::FromRaw(std::llabs(value.AsCurrency().Value)));
    // Other kinds, Empty, Boolean, Single and text among them, are converted by NumberOf and give
    // a Double.
    default: return Variant(std::fabs(NumberOf(value, pos)));
    }
}

Variant MathSgn(std::vector<Variant>& args, const TPos& pos) {
    const double x = NumberOf(ArgAt(args, 0), pos);
    return Variant(static_cast<int16_t>(x > 0 ? 1 : x < 0 ? -1 : 0));
}

Variant MathRound(std::vector<Variant>& args, const TPos& pos) {
    const Variant& value = ArgAt(args, 0);
    // The number of places is read and checked before the Null test, so Round(Null, -1) is an
    // error and not Null.
    const int32_t places = LongArgOr(args, 1, 0, pos);
    if (places < 0) Raise(ErrInvalidCall, pos);
    if (value.IsNull()) return Variant::Null();
    if (IsIntegral(value) && value.BaseType() != varEmpty && value.BaseType() != varBoolean) return value;
    const double x = NumberOf(value, pos);
    // A Double carries about 15 to 17 significant digits, so with more places than this the number
    // is passed on without rounding.
    if (places > 15) return Variant(x);
    // Halves go to the even neighbour (nearbyint rounds so by default).
    const double scale = std::pow(10.0, places);
    // Round(0.125, 2) scales to 12.5, goes to the even 12 and comes back as 0.12.
    const double scaled = x * scale;
    // Scaling can overflow: 1e300 with 15 places becomes infinite. Such a number has no decimals
    // to round, so x itself is the result.
    const double result = std::isfinite(scaled) ? std::nearbyint(scaled) / scale : x;
    if (value.BaseType() == varCurrency) return Variant(Currency::FromDouble(result));
    if (value.BaseType() == varSingle) return Variant(static_cast<float>(result));
    return Variant(result);
}

// Rnd: below zero the number seeds the sequence, zero repeats the last
// value, above zero (or none) steps on.
Variant MathRnd(std::vector<Variant>& args, const TPos& pos) {
    // The seed lives in the shared builtin state, where MathRandomize changes it too.
    TBuiltinState& state = CurrentBuiltins();
    // A missing argument counts as 1, which takes the stepping path below.
    const double number = ArgGiven(args, 0) ? NumberOf(ArgAt(args, 0), pos) : 1.0;
    if (number < 0) {
        const auto single = static_cast<float>(number);
        uint32_t bits = 0;
        std::memcpy(&bits, &single, sizeof bits);
        // The top byte, which the mask would drop, is first added to the low bits. Rnd(-1) has the
        // bits BF800000 as a Single, adds BF and leaves the seed 8000BF.
        state.Seed = (bits + (bits >> 24)) & 0xFFFFFFu;
    }
    // A negative number also takes this step after seeding, so the same negative argument gives
    // the same value each time. The product may wrap at 32 bits without harm, since the mask keeps
    // the low 24. Seed 0 steps to C39EC3, which reads as about 0.764.
    if (number != 0) state.Seed = (state.Seed * 0x43FD43FDu + 0xC39EC3u) & 0xFFFFFFu;
    // The divisor is 2 to the power 24, one more than the largest seed, so the result stays below
    // 1. A Single holds 24 significant bits, so the cast does not round it up to 1.
    return Variant(static_cast<float>(state.Seed / 16777216.0));
}

// Randomize: the number (or the timer) mixes into the middle bits of the seed.
Variant MathRandomize(std::vector<Variant>& args, const TPos& pos) {
    double number = 0;
    if (ArgGiven(args, 0)) {
        number = NumberOf(ArgAt(args, 0), pos);
    } else {
        const double now = Now();
        // The fraction of a date value is the time of day, so this is the number of seconds since
        // midnight.
        number = (now - std::floor(now)) * SecsPerDay;
    }
    uint64_t bits = 0;
    std::memcpy(&bits, &number, sizeof bits);
    // The upper half of a Double has the sign, the exponent and the leading digits, which differ
    // even between small whole numbers.
    const auto high = static_cast<uint32_t>(bits >> 32);
    TBuiltinState& state = CurrentBuiltins();
    // Bits 8 to 23 are replaced and the low 8 bits of the old seed survive, so the same number
    // gives the same seed only if those bits agree. With seed 0, Randomize 1 has the upper half
    // 3FF00000, folds it to 3FF0 and leaves 3FF000.
    state.Seed = (state.Seed & 0xFF0000FFu) | (((high ^ (high >> 16)) & 0xFFFFu) << 8);
    return {};
}

Variant MathBound(std::vector<Variant>& args, const TPos& pos, bool upper) {
    const Variant& value = ArgAt(args, 0);
    if (!value.IsArray()) Raise(ErrTypeMismatch, pos);
    const int32_t dim = LongArgOr(args, 1, 1, pos);
    // Dimensions count from 1. The check must come before the bounds are read, and an array with a
    // dimension count of 0 fails it even for the default.
    if (dim < 1 || dim > value.DimCount()) Raise(ErrSubscript, pos);
    return Variant(upper ? value.HighBound(dim) : value.LowBound(dim));
}

// The VBScript name of a type code that is no array.
const char* MathTypeName(TVarType type) {
    switch (type) {
    case varEmpty: return "Empty";
    case varNull: return "Null";
    case varSmallint: return "Integer";
    case varInteger: return "Long";
    case varSingle: return "Single";
    case varDouble: return "Double";
    case varCurrency: return "Currency";
    case varDate: return "Date";
    case varOleStr:
    case varString: return "String";
    case varBoolean: return "Boolean";
    case varByte: return "Byte";
    case varError: return "Error";
    case varDecimal: return "Decimal";
    case varVariant: return "Variant";
    case varDispatch: return "Object";
    case varUnknown: return "Unknown";
    // No name is left to the caller: an array's element type then reads "Variant", a single value
    // gets the text of VarTypeAsText.
    default: return nullptr;
    }
}

Variant MathTypeNameOf(std::vector<Variant>& args, const TPos&) {
    const Variant& value = ArgAt(args, 0);
    // Arrays are handled before objects, so an array of objects is "Object()" and no object is
    // asked for its name.
    if (value.IsArray()) {
        const char* element = MathTypeName(value.ElementType());
        return Variant(std::string(element ? element : "Variant") + "()");
    }
    if (value.BaseType() == varDispatch) {
        const ComPtr<IDispatch> object = value.AsDispatch();
        if (!object) return Variant("Nothing");
        // The name of the object's type information, as it calls itself.
        uint32_t count = 0;
        ComPtr<ITypeInfo> info;
        std::string name;
        // The steps depend on each other and stop at the first that fails; an object without type
        // information, or with an empty name, is plain "Object". MEMBERID_NIL asks for the name of
        // the type itself and not of a member.
        if (Succeeded(object->GetTypeInfoCount(&count)) && count > 0 &&
            Succeeded(object->GetTypeInfo(0, 0, info.Put())) && info &&
            Succeeded(info->GetDocumentation(MEMBERID_NIL, &name)) && !name.empty())
            return Variant(name);
        return Variant("Object");
    }
    const char* name = MathTypeName(value.BaseType());
    return Variant(name ? std::string(name) : VarTypeAsText(value.BaseType()));
}

Variant MathVarType(std::vector<Variant>& args, const TPos&) {
    const Variant& value = ArgAt(args, 0);
    // Just the element type and the array bit are kept; other flag bits are dropped from the
    // answer.
    TVarType type = value.Type() & (varTypeMask | varArray);
    // Both string codes are reported as varOleStr, and the array bit is carried over so that an
    // array of strings is still seen as one.
    if ((type & varTypeMask) == varString) type = (type & varArray) | varOleStr;
    return Variant(static_cast<int32_t>(type));
}

Variant MathIsNumeric(std::vector<Variant>& args, const TPos&) {
    const Variant& value = ArgAt(args, 0);
    if (value.IsArray()) return Variant(false);
    // Empty and Boolean count as numbers here, though they hold no number text.
    if (value.IsNumeric() || value.IsEmpty() || value.BaseType() == varBoolean) return Variant(true);
    double number = 0;
    // Text passes if it parses under the regional settings; the parsed number is thrown away.
    // Other kinds, such as Null or an object, give False.
    return Variant(value.IsString() && ParseNumberText(value.StringRef(), Regional(), number));
}

Variant MathIsDate(std::vector<Variant>& args, const TPos&) {
    const Variant& value = ArgAt(args, 0);
    if (value.IsArray()) return Variant(false);
    if (value.BaseType() == varDate) return Variant(true);
    TDateTime date = 0;
    return Variant(value.IsString() && ParseDateText(value.StringRef(), Regional(), date));
}

// Each row has the name in lower case, the fewest and the most arguments, and the function.
// Functions that take an optional argument test for it with ArgGiven or LongArgOr.
const TBuiltin MathTable[] = {
    {"abs", 1, 1, MathAbs},
    {"atn", 1, 1, MathOfDouble<MathAtn>},
    {"cos", 1, 1, MathOfDouble<MathCos>},
    {"exp", 1, 1, MathOfDouble<MathExp>},
    {"log", 1, 1, MathOfDouble<MathLog>},
    {"sin", 1, 1, MathOfDouble<MathSin>},
    {"sqr", 1, 1, MathOfDouble<MathSqr>},
    {"tan", 1, 1, MathOfDouble<MathTan>},
    {"sgn", 1, 1, MathSgn},
    {"rnd", 0, 1, MathRnd},
    {"randomize", 0, 1, MathRandomize},
    {"int", 1, 1, [](std::vector<Variant>& a, const TPos& p) { return MathWhole(a, p, MathFloor); }},
    {"fix", 1, 1, [](std::vector<Variant>& a, const TPos& p) { return MathWhole(a, p, MathTrunc); }},
    {"round", 1, 2, MathRound},
    {"array", 0, 255, [](std::vector<Variant>& a, const TPos&) {
         // Arguments are dereferenced one by one, so the new array holds the values and not
         // references to the caller's variables.
         std::vector<Variant> items;
         for (Variant& v : a) items.push_back(v.Deref());
         return Variant::CreateVariantArray(items);
     }},
    {"lbound", 1, 2, [](std::vector<Variant>& a, const TPos& p) { return MathBound(a, p, false); }},
    {"ubound", 1, 2, [](std::vector<Variant>& a, const TPos& p) { return MathBound(a, p, true); }},
    {"isarray", 1, 1, [](std::vector<Variant>& a, const TPos&) { return Variant(ArgAt(a, 0).IsArray()); }},
    {"isdate", 1, 1, MathIsDate},
    {"isempty", 1, 1, [](std::vector<Variant>& a, const TPos&) { return Variant(ArgAt(a, 0).IsEmpty()); }},
    {"isnull", 1, 1, [](std::vector<Variant>& a, const TPos&) { return Variant(ArgAt(a, 0).IsNull()); }},
    {"isnumeric", 1, 1, MathIsNumeric},
    {"isobject", 1, 1, [](std::vector<Variant>& a, const TPos&) { return Variant(IsObjectValue(ArgAt(a, 0))); }},
    {"typename", 1, 1, MathTypeNameOf},
    {"vartype", 1, 1, MathVarType},
};

} // namespace

std::span<const TBuiltin> MathBuiltins() { return MathTable; }

} // namespace korvo::vbscript

// Operators and built-in functions of VBScript (see VBScriptBuiltins.h).
// Integer arithmetic stays in Long while the result fits, else goes to
// Double; comparisons of Null give Null; And, Or, Xor, Eqv and Imp are
// bitwise and keep Boolean when both operands are Boolean.
#include "platform/vbscript/VBScriptBuiltins.h"

#include <cmath>
#include <cstdint>
#include <limits>
#include <string>

#include "platform/CodePages.h"
#include "platform/vbscript/VBScriptErrors.h"

namespace korvo::vbscript {

namespace {

bool VbsIsObjectValue(const Variant& v) { return v.BaseType() == varDispatch || v.BaseType() == varUnknown; }

Variant VbsIntResult(int64_t value) {
    if (value >= std::numeric_limits<int32_t>::min() && value <= std::numeric_limits<int32_t>::max())
        return Variant(static_cast<int32_t>(value));
    return Variant(static_cast<double>(value));
}

int64_t VbsLongOf(const Variant& value, const TPos& pos) {
    const double number = NumberOf(value, pos);
    const double rounded = std::nearbyint(number);
    if (!(rounded >= -2147483648.0 && rounded <= 2147483647.0)) Raise(ErrOverflow, pos);
    return static_cast<int64_t>(rounded);
}

// -1, 0 or 1; false when either side is Null.
bool VbsCompare(const Variant& a, const Variant& b, const TPos& pos, int& order) {
    if (a.IsNull() || b.IsNull()) return false;
    if (VbsIsObjectValue(a) || VbsIsObjectValue(b) || a.IsArray() || b.IsArray()) Raise(ErrTypeMismatch, pos);
    const bool as = a.IsString(), bs = b.IsString();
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
        Variant number;
        try {
            number = text.ChangeType(varDouble);
        } catch (const std::exception&) {
            order = as ? 1 : -1;
            return true;
        }
        const double x = as ? number.AsDouble() : NumberOf(a, pos);
        const double y = as ? NumberOf(b, pos) : number.AsDouble();
        order = x < y ? -1 : x > y ? 1 : 0;
        return true;
    }
    const double x = NumberOf(a, pos), y = NumberOf(b, pos);
    order = x < y ? -1 : x > y ? 1 : 0;
    return true;
}

Variant VbsLogic(TOp op, const Variant& a, const Variant& b, const TPos& pos) {
    const bool unary = op == TOp::Not;
    if (a.IsNull() || (!unary && b.IsNull())) return Variant::Null();
    const bool boolean = a.BaseType() == varBoolean && (unary || b.BaseType() == varBoolean);
    const int64_t x = a.BaseType() == varBoolean ? (a.AsBoolean() ? -1 : 0) : VbsLongOf(a, pos);
    const int64_t y = unary ? 0 : b.BaseType() == varBoolean ? (b.AsBoolean() ? -1 : 0) : VbsLongOf(b, pos);
    int64_t r = 0;
    switch (op) {
    case TOp::Not: r = ~x; break;
    case TOp::And: r = x & y; break;
    case TOp::Or: r = x | y; break;
    case TOp::Xor: r = x ^ y; break;
    case TOp::Eqv: r = ~(x ^ y); break;
    default: r = ~x | y; break; // Imp
    }
    r = static_cast<int32_t>(r);
    if (boolean) return Variant(r != 0);
    return Variant(static_cast<int32_t>(r));
}

std::u32string VbsChars(const std::string& text) {
    std::u32string out;
    size_t at = 0;
    while (at < text.size()) out += NextCodePoint(text, at);
    return out;
}

std::string VbsUtf8(std::u32string_view chars) {
    std::string out;
    for (const char32_t c : chars) AppendUtf8(out, c);
    return out;
}

using TBuiltinFn = Variant (*)(std::vector<Variant>& args, const TPos& pos);

struct TBuiltin {
    const char* Name;
    uint8_t MinArgs;
    uint8_t MaxArgs;
    TBuiltinFn Fn;
};

const Variant& Arg(std::vector<Variant>& args, size_t i) { return args[i].Deref(); }

Variant VbsConvert(const Variant& value, TVarType type, const TPos& pos) {
    if (value.IsNull()) Raise(ErrInvalidUseOfNull, pos);
    if (VbsIsObjectValue(value) || value.IsArray()) Raise(ErrTypeMismatch, pos);
    try {
        if (type == varSmallint || type == varInteger) {
            const double rounded = std::nearbyint(NumberOf(value, pos));
            const double limit = type == varSmallint ? 32768.0 : 2147483648.0;
            if (!(rounded >= -limit && rounded < limit)) Raise(ErrOverflow, pos);
            return type == varSmallint ? Variant(static_cast<int16_t>(rounded)) : Variant(static_cast<int32_t>(rounded));
        }
        if (type == varBoolean && value.IsString()) {
            if (AnsiSameText(value.StringRef(), "true")) return Variant(true);
            if (AnsiSameText(value.StringRef(), "false")) return Variant(false);
            return Variant(NumberOf(value, pos) != 0);
        }
        return value.ChangeType(type);
    } catch (const std::exception&) {
        Raise(ErrTypeMismatch, pos);
    }
}

Variant VbsBound(std::vector<Variant>& args, const TPos& pos, bool upper) {
    const Variant& value = Arg(args, 0);
    if (!value.IsArray()) Raise(ErrTypeMismatch, pos);
    const int dim = args.size() > 1 ? static_cast<int>(VbsLongOf(Arg(args, 1), pos)) : 1;
    if (dim < 1 || dim > value.DimCount()) Raise(ErrSubscript, pos);
    return Variant(upper ? value.HighBound(dim) : value.LowBound(dim));
}

std::string VbsTypeName(const Variant& value) {
    if (value.IsArray()) return "Variant()";
    switch (value.BaseType()) {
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
    case varDispatch: return value.AsDispatch() ? "Object" : "Nothing";
    case varUnknown: return "Unknown";
    default: return VarTypeAsText(value.BaseType());
    }
}

int64_t VbsLen(std::vector<Variant>& args, size_t i, const TPos& pos) {
    const int64_t n = VbsLongOf(Arg(args, i), pos);
    if (n < 0) Raise(ErrInvalidCall, pos);
    return n;
}

const TBuiltin Builtins[] = {
    {"cstr", 1, 1, [](std::vector<Variant>& a, const TPos& p) { return Variant(TextOf(Arg(a, 0), p)); }},
    {"cint", 1, 1, [](std::vector<Variant>& a, const TPos& p) { return VbsConvert(Arg(a, 0), varSmallint, p); }},
    {"clng", 1, 1, [](std::vector<Variant>& a, const TPos& p) { return VbsConvert(Arg(a, 0), varInteger, p); }},
    {"cdbl", 1, 1, [](std::vector<Variant>& a, const TPos& p) { return Variant(NumberOf(Arg(a, 0), p)); }},
    {"cbool", 1, 1, [](std::vector<Variant>& a, const TPos& p) { return VbsConvert(Arg(a, 0), varBoolean, p); }},
    {"cdate", 1, 1, [](std::vector<Variant>& a, const TPos& p) { return VbsConvert(Arg(a, 0), varDate, p); }},
    {"len", 1, 1, [](std::vector<Variant>& a, const TPos& p) {
         if (Arg(a, 0).IsNull()) return Variant::Null();
         return Variant(static_cast<int32_t>(Utf8Length(TextOf(Arg(a, 0), p))));
     }},
    {"ubound", 1, 2, [](std::vector<Variant>& a, const TPos& p) { return VbsBound(a, p, true); }},
    {"lbound", 1, 2, [](std::vector<Variant>& a, const TPos& p) { return VbsBound(a, p, false); }},
    {"array", 0, 255, [](std::vector<Variant>& a, const TPos&) {
         std::vector<Variant> items;
         for (Variant& v : a) items.push_back(v.Deref());
         return Variant::CreateVariantArray(items);
     }},
    {"isempty", 1, 1, [](std::vector<Variant>& a, const TPos&) { return Variant(Arg(a, 0).IsEmpty()); }},
    {"isnull", 1, 1, [](std::vector<Variant>& a, const TPos&) { return Variant(Arg(a, 0).IsNull()); }},
    {"isobject", 1, 1, [](std::vector<Variant>& a, const TPos&) { return Variant(VbsIsObjectValue(Arg(a, 0))); }},
    {"isarray", 1, 1, [](std::vector<Variant>& a, const TPos&) { return Variant(Arg(a, 0).IsArray()); }},
    {"isnumeric", 1, 1, [](std::vector<Variant>& a, const TPos&) {
         const Variant& v = Arg(a, 0);
         if (v.IsNumeric() || v.IsEmpty() || v.BaseType() == varBoolean) return Variant(true);
         if (!v.IsString()) return Variant(false);
         try {
             v.ChangeType(varDouble);
             return Variant(true);
         } catch (const std::exception&) {
             return Variant(false);
         }
     }},
    {"typename", 1, 1, [](std::vector<Variant>& a, const TPos&) { return Variant(VbsTypeName(Arg(a, 0))); }},
    {"vartype", 1, 1, [](std::vector<Variant>& a, const TPos&) {
         return Variant(static_cast<int32_t>(Arg(a, 0).Type() & (varTypeMask | varArray)));
     }},
    {"chr", 1, 1, [](std::vector<Variant>& a, const TPos& p) {
         const int64_t code = VbsLongOf(Arg(a, 0), p);
         if (code < 0 || code > 255) Raise(ErrInvalidCall, p);
         std::string out;
         AppendUtf8(out, Cp1251ToCodePoint(static_cast<uint8_t>(code)));
         return Variant(out);
     }},
    {"asc", 1, 1, [](std::vector<Variant>& a, const TPos& p) {
         const std::string text = TextOf(Arg(a, 0), p);
         if (text.empty()) Raise(ErrInvalidCall, p);
         size_t at = 0;
         return Variant(static_cast<int32_t>(CodePointToCp1251(NextCodePoint(text, at))));
     }},
    {"ucase", 1, 1, [](std::vector<Variant>& a, const TPos& p) {
         return Arg(a, 0).IsNull() ? Variant::Null() : Variant(AnsiUpperCase(TextOf(Arg(a, 0), p)));
     }},
    {"lcase", 1, 1, [](std::vector<Variant>& a, const TPos& p) {
         return Arg(a, 0).IsNull() ? Variant::Null() : Variant(AnsiLowerCase(TextOf(Arg(a, 0), p)));
     }},
    {"trim", 1, 1, [](std::vector<Variant>& a, const TPos& p) {
         const std::string text = TextOf(Arg(a, 0), p);
         const size_t first = text.find_first_not_of(' ');
         if (first == std::string::npos) return Variant("");
         return Variant(text.substr(first, text.find_last_not_of(' ') - first + 1));
     }},
    {"left", 2, 2, [](std::vector<Variant>& a, const TPos& p) {
         const std::u32string chars = VbsChars(TextOf(Arg(a, 0), p));
         const auto n = static_cast<size_t>(VbsLen(a, 1, p));
         return Variant(VbsUtf8(std::u32string_view(chars).substr(0, n)));
     }},
    {"right", 2, 2, [](std::vector<Variant>& a, const TPos& p) {
         const std::u32string chars = VbsChars(TextOf(Arg(a, 0), p));
         const auto n = std::min(static_cast<size_t>(VbsLen(a, 1, p)), chars.size());
         return Variant(VbsUtf8(std::u32string_view(chars).substr(chars.size() - n)));
     }},
    {"mid", 2, 3, [](std::vector<Variant>& a, const TPos& p) {
         const std::u32string chars = VbsChars(TextOf(Arg(a, 0), p));
         const int64_t start = VbsLongOf(Arg(a, 1), p);
         if (start < 1) Raise(ErrInvalidCall, p);
         const size_t count = a.size() > 2 ? static_cast<size_t>(VbsLen(a, 2, p)) : std::u32string::npos;
         if (static_cast<size_t>(start - 1) >= chars.size()) return Variant("");
         return Variant(VbsUtf8(std::u32string_view(chars).substr(static_cast<size_t>(start - 1), count)));
     }},
    {"instr", 2, 3, [](std::vector<Variant>& a, const TPos& p) {
         size_t first = 0;
         size_t i = 0;
         if (a.size() == 3) {
             const int64_t start = VbsLongOf(Arg(a, 0), p);
             if (start < 1) Raise(ErrInvalidCall, p);
             first = static_cast<size_t>(start - 1);
             i = 1;
         }
         const std::u32string hay = VbsChars(TextOf(Arg(a, i), p));
         const std::u32string needle = VbsChars(TextOf(Arg(a, i + 1), p));
         if (first > hay.size()) return Variant(int32_t(0));
         const size_t found = hay.find(needle, first);
         return Variant(found == std::u32string::npos ? int32_t(0) : static_cast<int32_t>(found + 1));
     }},
    {"replace", 3, 3, [](std::vector<Variant>& a, const TPos& p) {
         std::string text = TextOf(Arg(a, 0), p);
         const std::string from = TextOf(Arg(a, 1), p), to = TextOf(Arg(a, 2), p);
         if (from.empty()) return Variant(text);
         for (size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size()))
             text.replace(at, from.size(), to);
         return Variant(text);
     }},
    {"abs", 1, 1, [](std::vector<Variant>& a, const TPos& p) {
         const Variant& v = Arg(a, 0);
         if (v.IsNull()) return Variant::Null();
         if (IsIntegral(v)) return VbsIntResult(std::abs(v.AsInt64()));
         return Variant(std::fabs(NumberOf(v, p)));
     }},
    {"int", 1, 1, [](std::vector<Variant>& a, const TPos& p) {
         const Variant& v = Arg(a, 0);
         if (v.IsNull()) return Variant::Null();
         if (IsIntegral(v)) return VbsIntResult(v.AsInt64());
         return Variant(std::floor(NumberOf(v, p)));
     }},
    {"fix", 1, 1, [](std::vector<Variant>& a, const TPos& p) {
         const Variant& v = Arg(a, 0);
         if (v.IsNull()) return Variant::Null();
         if (IsIntegral(v)) return VbsIntResult(v.AsInt64());
         return Variant(std::trunc(NumberOf(v, p)));
     }},
    {"sqr", 1, 1, [](std::vector<Variant>& a, const TPos& p) {
         const double x = NumberOf(Arg(a, 0), p);
         if (x < 0) Raise(ErrInvalidCall, p);
         return Variant(std::sqrt(x));
     }},
    {"round", 1, 2, [](std::vector<Variant>& a, const TPos& p) {
         const double x = NumberOf(Arg(a, 0), p);
         const int64_t places = a.size() > 1 ? VbsLongOf(Arg(a, 1), p) : 0;
         if (places < 0 || places > 15) Raise(ErrInvalidCall, p);
         const double scale = std::pow(10.0, static_cast<double>(places));
         return Variant(std::nearbyint(x * scale) / scale);
     }},
};

} // namespace

bool IsIntegral(const Variant& value) {
    switch (value.BaseType()) {
    case varEmpty:
    case varBoolean:
    case varByte:
    case varSmallint:
    case varInteger:
        return !value.IsArray();
    default:
        return false;
    }
}

double NumberOf(const Variant& stored, const TPos& pos) {
    const Variant& value = stored.Deref();
    switch (value.BaseType()) {
    case varEmpty:
        return 0;
    case varBoolean:
        return value.AsBoolean() ? -1 : 0;
    case varNull:
        Raise(ErrInvalidUseOfNull, pos);
    case varDispatch:
    case varUnknown:
        Raise(ErrTypeMismatch, pos);
    default:
        break;
    }
    if (value.IsArray()) Raise(ErrTypeMismatch, pos);
    try {
        return value.AsDouble();
    } catch (const std::exception&) {
        Raise(ErrTypeMismatch, pos);
    }
}

std::string TextOf(const Variant& stored, const TPos& pos) {
    const Variant& value = stored.Deref();
    if (value.IsString()) return value.StringRef();
    if (value.IsNull()) Raise(ErrInvalidUseOfNull, pos);
    if (value.IsArray() || VbsIsObjectValue(value)) Raise(ErrTypeMismatch, pos);
    if (value.BaseType() == varBoolean) return value.AsBoolean() ? "True" : "False";
    try {
        return value.AsString();
    } catch (const std::exception&) {
        Raise(ErrTypeMismatch, pos);
    }
}

Variant Operate(TOp op, const Variant& storedA, const Variant& storedB, const TPos& pos) {
    const Variant& a = storedA.Deref();
    const Variant& b = storedB.Deref();
    switch (op) {
    case TOp::Neg:
        if (a.IsNull()) return Variant::Null();
        if (IsIntegral(a)) return VbsIntResult(-(a.BaseType() == varBoolean ? (a.AsBoolean() ? -1 : 0) : a.AsInt64()));
        return Variant(-NumberOf(a, pos));
    case TOp::Not:
    case TOp::And:
    case TOp::Or:
    case TOp::Xor:
    case TOp::Eqv:
    case TOp::Imp:
        return VbsLogic(op, a, b, pos);
    case TOp::Concat:
        if (a.IsNull() && b.IsNull()) return Variant::Null();
        return Variant((a.IsNull() ? std::string() : TextOf(a, pos)) + (b.IsNull() ? std::string() : TextOf(b, pos)));
    case TOp::Is: {
        if (!VbsIsObjectValue(a) || !VbsIsObjectValue(b)) Raise(ErrObjectRequired, pos);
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
    if (a.IsNull() || b.IsNull()) return Variant::Null();
    if (op == TOp::Add && a.IsString() && b.IsString()) return Variant(a.StringRef() + b.StringRef());
    if (op == TOp::Add && ((a.IsString() && b.IsEmpty()) || (b.IsString() && a.IsEmpty())))
        return Variant(a.IsString() ? a.StringRef() : b.StringRef());
    const bool integral = IsIntegral(a) && IsIntegral(b);
    auto ival = [](const Variant& v) -> int64_t {
        return v.BaseType() == varBoolean ? (v.AsBoolean() ? -1 : 0) : v.AsInt64();
    };
    switch (op) {
    case TOp::Add:
    case TOp::Sub: {
        if (integral) return VbsIntResult(op == TOp::Add ? ival(a) + ival(b) : ival(a) - ival(b));
        const double r = op == TOp::Add ? NumberOf(a, pos) + NumberOf(b, pos) : NumberOf(a, pos) - NumberOf(b, pos);
        const bool dateA = a.BaseType() == varDate, dateB = b.BaseType() == varDate;
        if ((dateA || dateB) && !(op == TOp::Sub && dateA && dateB)) return Variant::FromDate(r);
        return Variant(r);
    }
    case TOp::Mul:
        if (integral) return VbsIntResult(ival(a) * ival(b));
        return Variant(NumberOf(a, pos) * NumberOf(b, pos));
    case TOp::Div: {
        const double divisor = NumberOf(b, pos);
        if (divisor == 0) Raise(ErrDivByZero, pos);
        return Variant(NumberOf(a, pos) / divisor);
    }
    case TOp::IntDiv:
    case TOp::Mod: {
        if (integral) {
            const int64_t y = ival(b);
            if (y == 0) Raise(ErrDivByZero, pos);
            return VbsIntResult(op == TOp::IntDiv ? ival(a) / y : ival(a) % y);
        }
        const int64_t x = VbsLongOf(a, pos), y = VbsLongOf(b, pos);
        if (y == 0) Raise(ErrDivByZero, pos);
        return VbsIntResult(op == TOp::IntDiv ? x / y : x % y);
    }
    case TOp::Pow: {
        const double r = std::pow(NumberOf(a, pos), NumberOf(b, pos));
        if (std::isnan(r)) Raise(ErrInvalidCall, pos);
        return Variant(r);
    }
    default:
        Raise(ErrSyntax, pos);
    }
}

int32_t FindBuiltin(const std::string& folded) {
    for (size_t i = 0; i < std::size(Builtins); ++i)
        if (folded == Builtins[i].Name) return static_cast<int32_t>(i);
    return -1;
}

Variant CallBuiltin(int32_t index, std::vector<Variant>& args, const TPos& pos) {
    const TBuiltin& builtin = Builtins[static_cast<size_t>(index)];
    if (args.size() < builtin.MinArgs || args.size() > builtin.MaxArgs) Raise(ErrWrongArgCount, pos);
    return builtin.Fn(args, pos);
}

} // namespace korvo::vbscript

// The tagged value of automation (the COM VARIANT), with the type codes of the
// platform: a type code plus the value. Strings hold UTF-8 in memory whatever
// their code (8 wide, 256 ANSI); the code decides how a wire or stream format
// writes them. Arrays have any number of dimensions with explicit bounds and
// copy on write. Conversions between types follow invariant rules ("." as the
// decimal separator, ISO-like dates) and never the process locale.
#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "platform/ComBase.h"

namespace korvo {

using TVarType = uint16_t;

constexpr TVarType varEmpty = 0x0000;
constexpr TVarType varNull = 0x0001;
constexpr TVarType varSmallint = 0x0002;
constexpr TVarType varInteger = 0x0003;
constexpr TVarType varSingle = 0x0004;
constexpr TVarType varDouble = 0x0005;
constexpr TVarType varCurrency = 0x0006;
constexpr TVarType varDate = 0x0007;
constexpr TVarType varOleStr = 0x0008;
constexpr TVarType varDispatch = 0x0009;
constexpr TVarType varError = 0x000A;
constexpr TVarType varBoolean = 0x000B;
constexpr TVarType varVariant = 0x000C;
constexpr TVarType varUnknown = 0x000D;
constexpr TVarType varDecimal = 0x000E;
constexpr TVarType varShortInt = 0x0010;
constexpr TVarType varByte = 0x0011;
constexpr TVarType varWord = 0x0012;
constexpr TVarType varLongWord = 0x0013;
constexpr TVarType varInt64 = 0x0014;
constexpr TVarType varUInt64 = 0x0015;
constexpr TVarType varStrArg = 0x0048;
constexpr TVarType varString = 0x0100;
constexpr TVarType varTypeMask = 0x0FFF;
constexpr TVarType varArray = 0x2000;
constexpr TVarType varByRef = 0x4000;

// Days since 1899-12-30; the fraction is the time of day.
using TDateTime = double;

// 64-bit fixed point with four decimals: Value counts ten-thousandths.
struct Currency {
    int64_t Value = 0;

    static constexpr Currency FromRaw(int64_t raw) noexcept { return Currency{raw}; }
    // Rounds half to even to four decimals; raises ERangeError when the value
    // does not fit (or is not finite).
    static Currency FromDouble(double value);
    double ToDouble() const noexcept { return static_cast<double>(Value) / 10000.0; }

    friend auto operator<=>(const Currency&, const Currency&) = default;
};

// The platform's DECIMAL: a 96-bit magnitude (Hi32 x 2^64 + Lo64), a sign and
// a scale from 0 to 28, the power of ten that divides the magnitude. Decimals
// are scalars only: no array holds them and the call marshalling does not
// carry them.
struct Decimal {
    uint32_t Hi32 = 0;
    uint64_t Lo64 = 0;
    uint8_t Scale = 0;
    bool Negative = false;

    static constexpr uint8_t MaxScale = 28;

    // The value of a number text ([sign] digits [. digits] [e [sign] digits],
    // "." whatever the locale): places beyond what fits (28, fewer for large
    // values) are rounded half to even. False for a text that is no number
    // or a value of more than 96 bits.
    static bool TryFromText(std::string_view text, Decimal& result);
    // As TryFromText; raises EConvertError for no number and ERangeError for
    // a value that does not fit.
    static Decimal FromText(std::string_view text);
    // "-12.5": the digits, and the fraction without its trailing zeros.
    std::string ToText() const;
    bool IsZero() const noexcept { return Hi32 == 0 && Lo64 == 0; }

    // Equal values are equal whatever their scale and sign of zero.
    friend bool operator==(const Decimal& a, const Decimal& b) noexcept;
};

// One dimension of an array: inclusive bounds; High = Low - 1 is an empty dimension.
struct VarArrayBound {
    int32_t Low = 0;
    int32_t High = -1;

    int64_t Length() const noexcept { return int64_t(High) - int64_t(Low) + 1; }
    friend bool operator==(const VarArrayBound&, const VarArrayBound&) = default;
};

class VarArrayData;

class Variant {
public:
    // Empty (varEmpty).
    Variant() noexcept = default;

    Variant(bool value) noexcept;
    Variant(int8_t value) noexcept;   // varShortInt
    Variant(uint8_t value) noexcept;  // varByte
    Variant(int16_t value) noexcept;  // varSmallint
    Variant(uint16_t value) noexcept; // varWord
    Variant(int32_t value) noexcept;  // varInteger
    Variant(uint32_t value) noexcept; // varLongWord
    Variant(int64_t value) noexcept;  // varInt64
    Variant(uint64_t value) noexcept; // varUInt64
    Variant(float value) noexcept;    // varSingle
    Variant(double value) noexcept;   // varDouble
    Variant(Currency value) noexcept; // varCurrency
    Variant(Decimal value) noexcept;  // varDecimal
    // A string; type is varOleStr (wide), varString (ANSI) or varStrArg.
    Variant(std::string value, TVarType type = varOleStr);
    Variant(std::string_view value, TVarType type = varOleStr);
    Variant(const char* value, TVarType type = varOleStr);
    // varDispatch / varUnknown, taking a reference (nil allowed).
    Variant(IDispatch* value) noexcept;
    Variant(IUnknown* value) noexcept;
    Variant(const ComPtr<IDispatch>& value) noexcept;
    Variant(const ComPtr<IUnknown>& value) noexcept;

    static Variant Null() noexcept;
    static Variant FromDate(TDateTime value) noexcept;
    static Variant FromError(int32_t code) noexcept;
    // An ANSI string (varString).
    static Variant AnsiString(std::string value);
    // varVariant | varByRef pointing at target (not owned; must outlive the variant).
    static Variant ByRef(Variant* target) noexcept;

    // An array of elementType (a non-array type code, varVariant allowed) with
    // the given bounds, each element initialised to the type's zero value
    // (empty for varVariant, "" for strings). Raises EVariantError for an
    // unsupported element type or a dimension with High < Low - 1.
    static Variant CreateArray(TVarType elementType, std::span<const VarArrayBound> bounds);
    // A one-dimensional byte array (varArray | varByte) with bounds 0..size-1.
    static Variant CreateByteArray(std::span<const uint8_t> bytes);
    // A one-dimensional array of variants with bounds 0..size-1.
    static Variant CreateVariantArray(std::span<const Variant> items);

    Variant(const Variant& other);
    Variant(Variant&& other) noexcept;
    Variant& operator=(const Variant& other);
    Variant& operator=(Variant&& other) noexcept;
    ~Variant();

    // The full type code, flags included.
    TVarType Type() const noexcept { return type_; }
    // The type code without the array and by-ref flags.
    TVarType BaseType() const noexcept { return type_ & varTypeMask; }
    bool IsEmpty() const noexcept { return type_ == varEmpty; }
    bool IsNull() const noexcept { return type_ == varNull; }
    bool IsEmptyOrNull() const noexcept { return type_ == varEmpty || type_ == varNull; }
    bool IsArray() const noexcept { return (type_ & varArray) != 0; }
    bool IsByRef() const noexcept { return (type_ & varByRef) != 0; }
    bool IsString() const noexcept;
    bool IsNumeric() const noexcept; // integers, floats, currency and decimals
    bool IsOrdinal() const noexcept; // integers, byte, word and boolean

    void Clear() noexcept; // becomes empty

    // The target of a by-ref variant; this variant otherwise.
    const Variant& Deref() const noexcept;
    Variant& Deref() noexcept;

    // Conversions to C++ values with the invariant rules of ChangeType.
    // Null raises EVariantTypeCastError; empty gives the zero value.
    bool AsBoolean() const;
    int32_t AsInteger() const;
    int64_t AsInt64() const;
    uint32_t AsLongWord() const;
    double AsDouble() const;
    Currency AsCurrency() const;
    Decimal AsDecimal() const;
    TDateTime AsDate() const;
    std::string AsString() const;
    ComPtr<IDispatch> AsDispatch() const; // varDispatch or varEmpty (nil); else raises
    ComPtr<IUnknown> AsUnknown() const;   // varUnknown or varDispatch or varEmpty

    // Direct access to a string variant's text without conversion (raises
    // EVariantTypeCastError for other types).
    const std::string& StringRef() const;

    // VarAsType: the value converted to type (a non-array code). Null stays
    // null; empty converts to the zero value; impossible conversions raise
    // EVariantTypeCastError "Could not convert variant of type (X) into type (Y)";
    // a value outside the target's range raises ERangeError.
    Variant ChangeType(TVarType type) const;

    // Arrays. Dimensions are numbered from 1 as the platform does.
    int DimCount() const;
    int32_t LowBound(int dim) const;
    int32_t HighBound(int dim) const;
    std::vector<VarArrayBound> Bounds() const;
    TVarType ElementType() const;
    // Total number of elements (product of the dimension lengths).
    int64_t ElementCount() const;
    // Element access by indexes (one per dimension); out-of-bounds raises
    // EVariantError "Variant or safe array index out of bounds".
    Variant GetElement(std::span<const int32_t> indexes) const;
    // Stores value converted to the element type.
    void SetElement(std::span<const int32_t> indexes, const Variant& value);
    // Element access in storage order (the first index varies fastest).
    Variant GetElementAt(int64_t flatIndex) const;
    void SetElementAt(int64_t flatIndex, const Variant& value);
    // The raw bytes of a byte array (element type varByte); empty span otherwise.
    std::span<const uint8_t> Bytes() const;
    std::span<uint8_t> MutableBytes();

    // Exact equality: same type code and same value (arrays element by element).
    friend bool operator==(const Variant& a, const Variant& b);

private:
    using Storage = std::variant<std::monostate, int64_t, uint64_t, double, std::string, ComPtr<IUnknown>,
                                 std::shared_ptr<VarArrayData>, Variant*, Decimal>;
    TVarType type_ = varEmpty;
    Storage value_;

    friend class VarArrayData;
    friend struct VariantAccess;
    VarArrayData& MutableArray();
    const VarArrayData& Array() const;
};

using OleVariant = Variant;

// The platform's name of a type code: "Integer", "OleStr", "String", "Null", "Array Byte"...
std::string VarTypeAsText(TVarType type);

// VarAsType as a free routine.
inline Variant VarAsType(const Variant& value, TVarType type) { return value.ChangeType(type); }

} // namespace korvo

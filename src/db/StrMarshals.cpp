// The wire forms of marshalled values. One table gives, for every type code a
// variant or an array element may travel with, how its payload is laid out;
// the writer and the reader both go by it.
#include "db/StrMarshals.h"

#include <algorithm>
#include <bit>
#include <cstring>
#include <limits>

#include "platform/CodePages.h"
#include "platform/Exceptions.h"

namespace korvo {

namespace {

constexpr TVarType TagArray = varArray; // 8192: the array layout follows

// Array headers: dimension count limit, as the platform's arrays allow.
constexpr int32_t MaxArrayDims = 64;

enum class Layout : uint8_t {
    None,       // no payload (empty, null)
    Fixed,      // PayloadSize bytes; ElementSize bytes as an array element
    WideString, // Int32 byte count + UTF-16LE
    String,     // a string by the flags
    Element,    // a whole variant; only as an array element (type 12)
};

// Tag and element are separate permissions. varString may be a tag but has element size 0,
// varVariant may be an element but not a tag, and varBoolean is 1 byte alone and 2 bytes in an
// array. A new fixed type needs a row here and a case in FixedValue.
struct TypeRule {
    TVarType Type;
    Layout Kind;
    bool IsTag;          // accepted as a variant tag
    uint8_t PayloadSize; // fixed payload of a single variant
    uint8_t ElementSize; // as an array element (the sender's memory size); 0: not an element type
};

// clang-format off
constexpr TypeRule TypeRules[] = {
    {varEmpty, Layout::None, true, 0, 0},
    {varNull, Layout::None, true, 0, 0},
    {varSmallint, Layout::Fixed, true, 2, 2},
    {varInteger, Layout::Fixed, true, 4, 4},
    {varSingle, Layout::Fixed, true, 4, 4},
    {varDouble, Layout::Fixed, true, 8, 8},
    {varCurrency, Layout::Fixed, true, 8, 8},
    {varDate, Layout::Fixed, true, 8, 8},
    {varOleStr, Layout::WideString, true, 0, 4},
    {varError, Layout::Fixed, true, 4, 4},
    {varBoolean, Layout::Fixed, true, 1, 2},
    {varVariant, Layout::Element, false, 0, 16},
    {varShortInt, Layout::Fixed, true, 1, 1},
    {varByte, Layout::Fixed, true, 1, 1},
    {varWord, Layout::Fixed, true, 2, 2},
    {varLongWord, Layout::Fixed, true, 4, 4},
    {varInt64, Layout::Fixed, true, 8, 8},
    {varString, Layout::String, true, 0, 0},
};
// clang-format on

const TypeRule* FindRule(TVarType type) noexcept {
    // Types without a row give null, which the callers turn into their own error.
    const auto it = std::find_if(std::begin(TypeRules), std::end(TypeRules),
                                 [type](const TypeRule& rule) { return rule.Type == type; });
    return it == std::end(TypeRules) ? nullptr : it;
}

const TypeRule* FindTag(TVarType type) noexcept {
    const TypeRule* rule = FindRule(type);
    return rule && rule->IsTag ? rule : nullptr;
}

// Leaves out varEmpty, varNull and varString, whose element size is 0.
const TypeRule* FindElement(TVarType type) noexcept {
    const TypeRule* rule = FindRule(type);
    return rule && rule->ElementSize != 0 ? rule : nullptr;
}

// The fewest bytes one array element of this rule can take on the wire.
size_t MinElementBytes(const TypeRule& rule) noexcept {
    // For a rule that came from FindElement the result is at least 1, so ReadArrayAt can divide by
    // it.
    switch (rule.Kind) {
    case Layout::WideString:
        return 4; // the byte count
    case Layout::Element:
        return 2; // the tag
    default:
        return rule.ElementSize;
    }
}

// What decoding charges against a budget: a variant's place, an array's own
// parts (its shared block and element vector, its bounds) besides its elements.
constexpr uint64_t DecodedVariantBytes = sizeof(Variant);
constexpr uint64_t DecodedArrayBytes = 128;

[[noreturn]] void ArrayCreateError() {
    throw EVariantError("Error creating variant or safe array");
}

// Goes from the last byte down, so the bytes 34 12 (hex) give 0x1234 whatever the byte order of
// the machine.
uint64_t GetLE(const uint8_t* p, size_t size) noexcept {
    uint64_t bits = 0;
    for (size_t i = size; i-- > 0;)
        bits = bits << 8 | p[i];
    return bits;
}

// The bits of a fixed-size value as the wire holds them (size bytes wide).
uint64_t FixedBits(const Variant& value, TVarType type, size_t size) {
    // Integers come back sign-extended to 64 bits and AppendLE keeps just the low bytes: -2 as a
    // varSmallint goes out as FE FF.
    switch (type) {
    case varSingle:
        return std::bit_cast<uint32_t>(static_cast<float>(value.AsDouble()));
    case varDouble:
        return std::bit_cast<uint64_t>(value.AsDouble());
    case varDate:
        return std::bit_cast<uint64_t>(value.AsDate());
    case varCurrency:
        return static_cast<uint64_t>(value.AsCurrency().Value);
    case varBoolean: // all ones: 255 alone, 0xFFFF in arrays
        // One byte gives (1 << 8) - 1 = 255. Eight bytes need the separate branch because shifting
        // a 64-bit value by 64 is undefined.
        return value.AsBoolean() ? (size >= 8 ? ~uint64_t(0) : (uint64_t(1) << (8 * size)) - 1) : 0;
    default:
        return static_cast<uint64_t>(value.AsInt64());
    }
}

// The reverse of FixedBits. The bits arrive zero-extended, so the cast to the exact width restores
// the sign: 0xFFFE as int16_t is -2. The cast also picks the Variant constructor; errors and dates
// go through named functions because their plain C++ types already stand for varInteger and
// varDouble.
Variant FixedValue(uint64_t bits, TVarType type) {
    switch (type) {
    case varSmallint:
        return Variant(static_cast<int16_t>(bits));
    case varInteger:
        return Variant(static_cast<int32_t>(bits));
    case varError:
        return Variant::FromError(static_cast<int32_t>(bits));
    case varShortInt:
        return Variant(static_cast<int8_t>(bits));
    case varByte:
        return Variant(static_cast<uint8_t>(bits));
    case varWord:
        return Variant(static_cast<uint16_t>(bits));
    case varLongWord:
        return Variant(static_cast<uint32_t>(bits));
    case varInt64:
        return Variant(static_cast<int64_t>(bits));
    case varSingle:
        return Variant(std::bit_cast<float>(static_cast<uint32_t>(bits)));
    case varDouble:
        return Variant(std::bit_cast<double>(bits));
    case varDate:
        return Variant::FromDate(std::bit_cast<double>(bits));
    case varCurrency:
        return Variant(Currency::FromRaw(static_cast<int64_t>(bits)));
    case varBoolean: // any non-zero value is True
        return Variant(bits != 0);
    default:
        // Reached only when a type is marked Fixed in TypeRules without a case above.
        KORVO_ASSERT_MSG(false, "Not a fixed-size type");
        return {};
    }
}

} // namespace

size_t RequestDecodeBudget(size_t requestBytes) noexcept {
    const size_t most = std::numeric_limits<size_t>::max();
    // Dividing first keeps the multiplication and the addition below from wrapping round; a
    // request too large for the formula gets the highest size_t value.
    if (requestBytes > (most - RequestDecodeAllowance) / RequestDecodeMultiple) return most;
    return requestBytes * RequestDecodeMultiple + RequestDecodeAllowance;
}

void RaiseUnmarshalEndOfData() {
    throw Exception("Error unmarshaling: end of data reached");
}

// The field takes exactly size bytes: a length byte, the windows-1251 text, then zeros. With size
// 5 the text ABCDEF is written as 4, A, B, C, D. A size of 0 or less writes nothing.
void WriteFixedText(TStrMarshal& data, std::string_view text, int32_t size) {
    if (size <= 0) return;
    std::string bytes = Utf8ToCp1251(text);
    // One byte of the field goes to the length, and that byte cannot count past 255. The cut is
    // made after the conversion, where a character is one byte, so no character is split.
    const size_t room = std::min<size_t>(static_cast<size_t>(size - 1), 255);
    if (bytes.size() > room) bytes.resize(room);
    uint8_t* target = data.Reserve(static_cast<size_t>(size));
    std::memset(target, 0, static_cast<size_t>(size));
    target[0] = static_cast<uint8_t>(bytes.size());
    std::memcpy(target + 1, bytes.data(), bytes.size());
}

std::string ReadFixedText(TStrUnmarshal& data, int32_t size) {
    if (size <= 0) return {};
    // The whole field is taken at once, so the position moves on by size however short the text
    // is.
    const uint8_t* field = data.Take(size);
    const size_t length = field[0];
    // With size 10 at most 9 bytes can be text; a length byte of 12 would reach into the next
    // field.
    if (length > static_cast<size_t>(size - 1)) RaiseUnmarshalEndOfData();
    return Cp1251ToUtf8(std::string_view(reinterpret_cast<const char*>(field + 1), length));
}

// An upper limit for the variant's wire size, found without encoding it. It may be well above the
// real size, so it suits accounting but not the computing of positions.
size_t MarshalledVariantBound(const Variant& value) {
    // A type tag, a count, the widest fixed payload.
    constexpr size_t kTag = 2;
    constexpr size_t kCount = 4;
    constexpr size_t kFixed = 16;
    if (value.IsArray()) {
        // Tag and element type, dimension count and element size, then two bounds per dimension: 4
        // + 8 + 8 = 20 bytes for one dimension.
        size_t bytes = 2 * kTag + 2 * kCount + 2 * kCount * static_cast<size_t>(value.DimCount());
        if (value.ElementType() == varByte) return bytes + value.Bytes().size();
        // Each element is charged as a full variant, although fixed ones travel without a tag: ten
        // integers count as 20 + 10 * 18 = 200 where 60 bytes are written.
        for (int64_t i = 0; i < value.ElementCount(); ++i)
            bytes += MarshalledVariantBound(value.GetElementAt(i));
        return bytes;
    }
    // UTF-16 takes at most two bytes for each byte of UTF-8; windows-1251 one.
    if (value.IsString()) return kTag + kCount + 2 * value.StringRef().size();
    return kTag + kFixed;
}

// ---- TStrMarshal

void TStrMarshal::Init(uint8_t flags) {
    buffer_.clear();
    flags_ = flags;
}

// Later writes go after these bytes, so a message can be continued from a prepared beginning.
void TStrMarshal::InitWithBytes(std::span<const uint8_t> bytes, uint8_t flags) {
    buffer_.assign(bytes.begin(), bytes.end());
    flags_ = flags;
}

// The pointer holds only until the buffer grows again, so callers fill the space before they write
// anything else.
uint8_t* TStrMarshal::Reserve(size_t n) {
    const size_t start = buffer_.size();
    buffer_.resize(start + n);
    return buffer_.data() + start;
}

void TStrMarshal::WriteBuffer(const void* data, size_t n) {
    // An empty source may have a null data pointer, which memcpy must not be given even for zero
    // bytes.
    if (n == 0) return;
    std::memcpy(Reserve(n), data, n);
}

// Writes the low size bytes, lowest first, and drops the rest, which is why sign-extended values
// can be passed as they are.
void TStrMarshal::AppendLE(uint64_t bits, size_t size) {
    uint8_t* p = Reserve(size);
    for (size_t i = 0; i < size; ++i, bits >>= 8)
        p[i] = static_cast<uint8_t>(bits);
}

// The reader takes the count as a signed Int32 and refuses a negative one.
void TStrMarshal::AppendCount(size_t count) {
    KORVO_ASSERT_MSG(count <= size_t(std::numeric_limits<int32_t>::max()), "Marshalled count too large");
    AppendLE(count, 4);
}

void TStrMarshal::WriteByte(uint8_t value) {
    AppendLE(value, 1);
}

void TStrMarshal::WriteInteger(int32_t value) {
    AppendLE(static_cast<uint32_t>(value), 4);
}

void TStrMarshal::WriteInt64(int64_t value) {
    AppendLE(static_cast<uint64_t>(value), 8);
}

void TStrMarshal::WriteDouble(double value) {
    AppendLE(std::bit_cast<uint64_t>(value), 8);
}

void TStrMarshal::WriteBytes(std::span<const uint8_t> bytes) {
    AppendCount(bytes.size());
    WriteBuffer(bytes.data(), bytes.size());
}

// The count is in characters of the chosen encoding: bytes for windows-1251, 16-bit units for
// UTF-16. The text Hi has count 2 either way, followed by 2 or 4 bytes. The reader must have the
// same flag, since nothing in the data tells the two forms apart.
void TStrMarshal::WriteString(std::string_view text) {
    if (flags_ & MarshalAnsiStrings) {
        const std::string bytes = Utf8ToCp1251(text);
        AppendCount(bytes.size());
        WriteBuffer(bytes.data(), bytes.size());
    } else {
        const std::string bytes = Utf8ToUtf16Bytes(text, false);
        AppendCount(bytes.size() / 2);
        WriteBuffer(bytes.data(), bytes.size());
    }
}

void TStrMarshal::WriteStringArray(std::span<const std::string> strings) {
    AppendCount(strings.size());
    for (const std::string& text : strings)
        WriteString(text);
}

void TStrMarshal::WriteVariant(const Variant& value) {
    // What cannot travel raises part-way: the bytes written so far are taken back.
    const size_t start = buffer_.size();
    // Only this variant's bytes are taken back; fields of the same record written before it stay
    // in the buffer.
    try {
        PutVariant(value);
    } catch (...) {
        buffer_.resize(start);
        throw;
    }
}

// Int32 byte count, then the UTF-16LE bytes (ReadWideBytes reads it back).
void TStrMarshal::PutWideBytes(std::string_view text) {
    const std::string bytes = Utf8ToUtf16Bytes(text, false);
    AppendCount(bytes.size());
    WriteBuffer(bytes.data(), bytes.size());
}

void TStrMarshal::PutVariant(const Variant& value) {
    if (value.IsByRef()) throw Exception("Variant marshal error: variant ByRef");
    if (value.IsArray()) {
        PutArray(value);
        return;
    }
    const TypeRule* const found = FindTag(value.Type());
    // Types without a row in TypeRules end here, before the tag is written.
    if (!found) throw Exception("Variant marshal error: invalid variant type");
    const TypeRule& rule = *found;
    AppendLE(value.Type(), 2);
    switch (rule.Kind) {
    case Layout::Fixed:
        AppendLE(FixedBits(value, rule.Type, rule.PayloadSize), rule.PayloadSize);
        break;
    case Layout::WideString:
        PutWideBytes(value.StringRef());
        break;
    case Layout::String:
        WriteString(value.StringRef());
        break;
    // Empty and null consist of the tag alone.
    default:
        break;
    }
}

// An Int32 array with bounds 0 to 2 takes 2 + 2 + 4 + 4 + 8 = 20 bytes of header and 12 of
// elements. ReadArrayAt expects the same order, starting after the tag.
void TStrMarshal::PutArray(const Variant& value) {
    const TypeRule* const found = FindElement(value.ElementType());
    if (!found) throw Exception("Array marshaling error: invalid variant type.");
    const TypeRule& rule = *found;
    AppendLE(TagArray, 2);
    AppendLE(rule.Type, 2);
    AppendLE(static_cast<uint32_t>(value.DimCount()), 4);
    AppendLE(rule.ElementSize, 4);
    for (const VarArrayBound& bound : value.Bounds()) {
        AppendLE(static_cast<uint32_t>(bound.Low), 4);
        AppendLE(static_cast<uint32_t>(bound.High), 4);
    }
    const int64_t count = value.ElementCount();
    // Byte arrays are copied as one block, with the same result as writing the elements one by
    // one.
    if (rule.Type == varByte) {
        const auto bytes = value.Bytes();
        WriteBuffer(bytes.data(), bytes.size());
        return;
    }
    for (int64_t i = 0; i < count; ++i) {
        const Variant element = value.GetElementAt(i);
        switch (rule.Kind) {
        case Layout::WideString:
            PutWideBytes(element.StringRef());
            break;
        case Layout::Element:
            // Elements of a variant array carry their own tags and may be arrays themselves, so
            // this recurses.
            PutVariant(element);
            break;
        default:
            // The element size applies here, not the payload size, so True takes two bytes, FF FF.
            AppendLE(FixedBits(element, rule.Type, rule.ElementSize), rule.ElementSize);
            break;
        }
    }
}

// Overwrites four bytes already in the buffer and does not extend it, so room for the value must
// have been written earlier.
void TStrMarshal::WriteIntegerAt(int32_t value, size_t position) {
    // The position is compared first so that the subtraction cannot wrap below zero.
    KORVO_ASSERT_MSG(position <= buffer_.size() && buffer_.size() - position >= 4,
                     "Position outside the buffer");
    auto bits = static_cast<uint32_t>(value);
    for (size_t i = 0; i < 4; ++i, bits >>= 8)
        buffer_[position + i] = static_cast<uint8_t>(bits);
}

// ---- TStrUnmarshal

std::vector<uint8_t> TStrUnmarshal::TakeRest() {
    // With nothing read yet the buffer is handed over without a copy, leaving the reader empty;
    // otherwise the unread tail is copied and the position moves to the end.
    if (position_ == 0) return std::exchange(buffer_, {});
    std::vector<uint8_t> rest(buffer_.begin() + static_cast<std::ptrdiff_t>(position_), buffer_.end());
    position_ = buffer_.size();
    return rest;
}

// Strings are read as windows-1251, and the decode budget grows with the size of the body.
TStrUnmarshal TStrUnmarshal::ForRequest(std::span<const uint8_t> body) {
    TStrUnmarshal reader(body, MarshalAnsiStrings);
    reader.SetDecodeBudget(RequestDecodeBudget(body.size()));
    return reader;
}

void TStrUnmarshal::ChargeDecode(uint64_t bytes) {
    // The highest size_t value stands for no budget, so nothing is deducted from it.
    if (decodeBudget_ == std::numeric_limits<size_t>::max()) return;
    if (bytes > decodeBudget_) throw Exception(RequestDecodeRefusedText);
    decodeBudget_ -= size_t(bytes);
}

// Looks at the count without moving the position, so the text is paid for before the reader that
// follows allocates it. With fewer than four bytes left it returns, and that reader raises the
// error.
void TStrUnmarshal::ChargeCountedText() {
    if (Remaining() < 4) return;
    const uint64_t count = GetLE(buffer_.data() + position_, 4);
    // A count past the end is the reader's error to raise.
    if (count <= Remaining() - 4) ChargeDecode(count);
}

void TStrUnmarshal::Init(uint8_t flags) {
    buffer_.clear();
    position_ = 0;
    flags_ = flags;
}

// The bytes are copied, so the caller's span need not outlive the reader. A decode budget set
// earlier stays as it is.
void TStrUnmarshal::InitFromBytes(std::span<const uint8_t> bytes, uint8_t flags) {
    buffer_.assign(bytes.begin(), bytes.end());
    position_ = 0;
    flags_ = flags;
}

void TStrUnmarshal::SetPosition(size_t position) {
    // A position equal to the size is allowed: it is the end, with nothing left to read.
    KORVO_ASSERT_MSG(position <= buffer_.size(), "Position outside the buffer");
    position_ = position;
}

// The bounds check behind the readers below. The negative test comes first because the cast would
// turn -1 into a huge number. On failure the position has not moved. The pointer leads into the
// buffer and holds only while that is unchanged.
const uint8_t* TStrUnmarshal::Take(int64_t n) {
    if (n < 0 || uint64_t(n) > Remaining()) RaiseUnmarshalEndOfData();
    const uint8_t* p = buffer_.data() + position_;
    position_ += size_t(n);
    return p;
}

void TStrUnmarshal::ReadBuffer(void* target, size_t n) {
    if (n != 0) std::memcpy(target, Take(int64_t(n)), n);
}

uint64_t TStrUnmarshal::TakeLE(size_t size) {
    return GetLE(Take(int64_t(size)), size);
}

// A negative count is as bad as one past the end.
size_t TStrUnmarshal::ReadCount(size_t minItemBytes) {
    const int32_t count = ReadInteger();
    // Dividing avoids an overflow in count * minItemBytes. With 40 bytes left and items of at
    // least 17, a count of 2 passes and 3 raises. A minimum of 0 skips this test and leaves the
    // check to the reads that follow.
    if (count < 0 || (minItemBytes != 0 && size_t(count) > Remaining() / minItemBytes))
        RaiseUnmarshalEndOfData();
    return size_t(count);
}

uint8_t TStrUnmarshal::ReadByte() {
    return static_cast<uint8_t>(TakeLE(1));
}

int16_t TStrUnmarshal::ReadSmallInt() {
    return static_cast<int16_t>(TakeLE(2));
}

int32_t TStrUnmarshal::ReadInteger() {
    return static_cast<int32_t>(TakeLE(4));
}

int64_t TStrUnmarshal::ReadInt64() {
    return static_cast<int64_t>(TakeLE(8));
}

double TStrUnmarshal::ReadDouble() {
    return std::bit_cast<double>(TakeLE(8));
}

std::vector<uint8_t> TStrUnmarshal::ReadBytes() {
    const size_t count = ReadCount(0);
    // Take checks the count against the remaining bytes before the vector is made.
    const uint8_t* p = Take(int64_t(count));
    return std::vector<uint8_t>(p, p + count);
}

std::string TStrUnmarshal::ReadString() {
    const size_t count = ReadCount(0);
    if (flags_ & MarshalAnsiStrings) {
        const auto* p = reinterpret_cast<const char*>(Take(int64_t(count)));
        return Cp1251ToUtf8(std::string_view(p, count));
    }
    // The doubling is done in 64 bits, where the largest Int32 count cannot overflow.
    const auto* p = reinterpret_cast<const char*>(Take(2 * int64_t(count)));
    return Utf16BytesToUtf8(std::string_view(p, 2 * count), false);
}

std::vector<std::string> TStrUnmarshal::ReadStringArray() {
    const size_t count = ReadCount(0);
    std::vector<std::string> strings;
    // A count of 1000000 with 40 bytes left reserves room for 10 strings, and the loop then raises
    // when the data runs out.
    strings.reserve(std::min(count, Remaining() / 4)); // every string takes at least its count
    for (size_t i = 0; i < count; ++i)
        strings.push_back(ReadString());
    return strings;
}

std::string TStrUnmarshal::ReadWideBytes() {
    // This count is in bytes already, so it is not doubled as in ReadString.
    const size_t count = ReadCount(0);
    const auto* p = reinterpret_cast<const char*>(Take(int64_t(count)));
    return Utf16BytesToUtf8(std::string_view(p, count), false);
}

Variant TStrUnmarshal::ReadVariant() {
    return ReadVariantAt(0, false);
}

// For a caller that has already consumed the array tag: reading starts at the element type.
Variant TStrUnmarshal::ReadVariantArray() {
    return ReadArrayAt(1);
}

// nesting: how many arrays enclose the variant.
Variant TStrUnmarshal::ReadVariantAt(int nesting, bool slotCharged) {
    // Array elements come with slotCharged set, because ReadArrayAt has paid for all their places
    // at once.
    if (!slotCharged) ChargeDecode(DecodedVariantBytes);
    const auto tag = static_cast<TVarType>(ReadSmallInt());
    if (tag == TagArray) return ReadArrayAt(nesting + 1);
    const TypeRule* rule = FindTag(tag);
    if (!rule) throw Exception("Variant unmarshaling error: Invalid variant type");
    switch (rule->Kind) {
    case Layout::Fixed:
        // The payload size applies to a single variant, so a Boolean takes one byte here.
        return FixedValue(TakeLE(rule->PayloadSize), tag);
    case Layout::WideString:
        ChargeCountedText();
        return Variant(ReadWideBytes(), varOleStr);
    case Layout::String:
        ChargeCountedText();
        return Variant::AnsiString(ReadString());
    default:
        return tag == varNull ? Variant::Null() : Variant();
    }
}

// nesting: this array's depth, 1 for an outermost array.
Variant TStrUnmarshal::ReadArrayAt(int nesting) {
    // Arrays inside arrays are read by recursion, so this limit also bounds the use of the stack.
    if (nesting > MaxMarshalArrayNesting)
        throw Exception("Variant unmarshaling error: arrays nested too deep");
    const auto elementType = static_cast<TVarType>(ReadSmallInt());
    const int32_t dimCount = ReadInteger();
    const int32_t elementSize = ReadInteger();
    // Checked before the bounds are allocated, so a false dimension count costs nothing.
    if (dimCount < 1 || dimCount > MaxArrayDims) ArrayCreateError();
    std::vector<VarArrayBound> bounds(static_cast<size_t>(dimCount));
    for (VarArrayBound& bound : bounds) {
        bound.Low = ReadInteger();
        bound.High = ReadInteger();
        // A length of 0, as in bounds 0 to -1, is allowed; only a negative one is refused.
        if (bound.Length() < 0) ArrayCreateError();
    }
    const TypeRule* rule = FindElement(elementType);
    // The size sent must match for fixed types because it sets the step through the data. For
    // strings and variants it is ignored, since each such element shows its own length.
    if (!rule || (rule->Kind == Layout::Fixed && elementSize != rule->ElementSize))
        throw Exception("Array unmarshal error: invalid element type.");

    // The elements must fit in what remains before the array is made.
    const bool empty =
        std::any_of(bounds.begin(), bounds.end(), [](const auto& b) { return b.Length() == 0; });
    const uint64_t limit = Remaining() / MinElementBytes(*rule);
    uint64_t count = empty ? 0 : 1;
    for (const VarArrayBound& bound : bounds) {
        if (count == 0) break;
        // The division keeps the product within the limit at each step. With 8000 bytes left and
        // 4-byte elements the limit is 2000: for 1000 by 1000 the first dimension passes, then
        // 1000 > 2000 / 1000 raises.
        if (uint64_t(bound.Length()) > limit / count) RaiseUnmarshalEndOfData();
        count *= uint64_t(bound.Length());
    }
    // Paid for before it is made: bytes stay bytes, any other element is a variant.
    ChargeDecode(DecodedArrayBytes + sizeof(VarArrayBound) * bounds.size() +
                 count * (elementType == varByte ? 1 : DecodedVariantBytes));

    Variant result = Variant::CreateArray(elementType, bounds);
    switch (rule->Kind) {
    case Layout::WideString:
        for (uint64_t i = 0; i < count; ++i) {
            // Each text is charged on top of the variant's place, which was paid for above.
            ChargeCountedText();
            result.SetElementAt(int64_t(i), Variant(ReadWideBytes(), varOleStr));
        }
        break;
    case Layout::Element:
        for (uint64_t i = 0; i < count; ++i)
            result.SetElementAt(int64_t(i), ReadVariantAt(nesting, true));
        break;
    default: {
        const size_t size = rule->ElementSize;
        // The loop above has shown that count * size fits in the remaining bytes, so the elements
        // are taken in one step.
        const uint8_t* p = Take(int64_t(count * size));
        if (elementType == varByte) {
            std::copy_n(p, count, result.MutableBytes().begin());
            break;
        }
        for (uint64_t i = 0; i < count; ++i)
            result.SetElementAt(int64_t(i), FixedValue(GetLE(p + i * size, size), elementType));
        break;
    }
    }
    return result;
}

} // namespace korvo

// Stream routines: little-endian primitives, length-prefixed windows-1251
// strings, string lists and self-describing variants.
#include "base/ZeSysUtilsStreams.h"

#include <algorithm>
#include <array>
#include <bit>
#include <limits>
#include <vector>

#include "platform/CodePages.h"
#include "platform/Exceptions.h"

namespace korvo {
namespace {

// Converts typed values to and from a compact little-endian byte form. The primitive readers and
// writers share two templates, WriteLE and ReadLE, and strings, string lists and variants are
// built on those primitives. Variants recurse: an array calls back into the variant routines for
// its elements, with a depth count passed along to stop runaway nesting. Writing a variant takes
// two passes, first a check of the whole value and then the output, while reading checks each
// announced count against the bytes left in the stream. No state is kept between calls except the
// stream's own position, so fields must be read in exactly the order they were written.
constexpr const char* kNotSupported = "This variant type is not supported";
constexpr const char* kInvalidDimCount = "Invalid Dim count";
constexpr const char* kInvalidType = "Invalid variant type";

// The string length byte that announces an Integer length.
constexpr uint8_t kLongStringMark = 254;
// Arrays of variants may hold arrays of variants; deeper nesting than this
// is taken for a damaged stream rather than followed down the machine stack.
constexpr int kMaxVariantDepth = 64;

// ---- little-endian integers of 1, 2, 4 and 8 bytes

template <class T> void WriteLE(TStream& stream, T value) {
    using U = std::make_unsigned_t<T>;
    // The unsigned copy makes the right shift below fill with zero bits for negative values too,
    // so -2 as a SmallInt is taken as 0xFFFE and goes out as FE FF.
    auto bits = static_cast<U>(value);
    std::array<uint8_t, sizeof(T)> bytes;
    for (uint8_t& byte : bytes) {
        byte = static_cast<uint8_t>(bits & 0xFF);
        bits = static_cast<U>(bits >> 8);
    }
    // The whole value goes out in one call, independent of the byte order of the machine.
    stream.WriteBuffer(bytes.data(), sizeof(T));
}

template <class T> T ReadLE(TStream& stream) {
    using U = std::make_unsigned_t<T>;
    std::array<uint8_t, sizeof(T)> bytes;
    stream.ReadBuffer(bytes.data(), sizeof(T));
    U bits = 0;
    // Starts at the last byte, the most significant one, and shifts it up as lower bytes join: 02
    // 01 gives 1, then 1 * 256 + 2 = 258.
    for (size_t i = sizeof(T); i-- > 0;)
        bits = static_cast<U>((bits << 8) | bytes[i]);
    // The cast back to a signed type restores the sign from the top bit: FE FF becomes 0xFFFE and
    // then -2.
    return static_cast<T>(bits);
}

// ---- variants

void WriteVariant(TStream& stream, const Variant& value, int depth);
// Declared ahead because ReadArray and ReadVariantValue call each other.
Variant ReadVariantValue(TStream& stream, TVarType typeCode, int depth);

void CheckDepth(int depth) {
    // Depth starts at 0 in the public entry points, so a call at depth 64 still passes and one at
    // 65 raises.
    if (depth > kMaxVariantDepth) throw EReadError("Variant nesting too deep in stream");
}

// Element indexes of a 1- or 2-dimensional array in stream order: the first
// index in the outer loop. visit receives the index pair. An array without
// elements (an empty dimension) visits nothing, whatever its other bounds.
template <class Visit> void ForEachIndex(const std::vector<VarArrayBound>& bounds, Visit&& visit) {
    // Needed before the loops: with a huge first dimension and an empty second one, the outer loop
    // would otherwise spin through all its indexes for nothing.
    for (const VarArrayBound& bound : bounds) {
        if (bound.Length() <= 0) return;
    }
    if (bounds.size() == 1) {
        // The counter is 64 bits wide because High may be the largest 32-bit value; a 32-bit
        // counter would overflow on the last increment and the loop would not end properly.
        for (int64_t i = bounds[0].Low; i <= bounds[0].High; ++i) {
            const std::array<int32_t, 1> index{int32_t(i)};
            visit(std::span<const int32_t>(index));
        }
        return;
    }
    // Anything but one dimension lands here and reads bounds[1], so callers must have ruled out
    // other counts. Bounds 0..1 and 5..6 give (0,5), (0,6), (1,5), (1,6). The span passed to visit
    // points to a local array and is valid only during that call.
    for (int64_t i = bounds[0].Low; i <= bounds[0].High; ++i) {
        for (int64_t j = bounds[1].Low; j <= bounds[1].High; ++j) {
            const std::array<int32_t, 2> index{int32_t(i), int32_t(j)};
            visit(std::span<const int32_t>(index));
        }
    }
}

// The array element types the stream form holds, each written by
// StreamWriteVariantValue.
bool IsStreamElementType(TVarType type) {
    // varEmpty and varNull are left out because they have no value bytes: ReadArray relies on
    // every element taking at least one byte when it checks the element count. A type added here
    // also needs a case in StreamWriteVariantValue and in ReadVariantValue.
    switch (type) {
    case varSmallint:
    case varInteger:
    case varSingle:
    case varDouble:
    case varCurrency:
    case varDate:
    case varOleStr:
    case varBoolean:
    case varVariant:
    case varByte:
    case varLongWord:
        return true;
    default:
        return false;
    }
}

// The types of single values the stream form holds (strings of either kind
// are written as type 8).
bool IsStreamValueType(TVarType type) {
    // varVariant is allowed as an element type but not as the type of a single value. This set
    // must match the cases of WriteVariant, or a value could pass the check and still be refused
    // halfway through the output.
    return type == varEmpty || type == varNull || type == varString ||
           (type != varVariant && IsStreamElementType(type));
}

// Raises, before anything is written, when value or a variant held in it has
// a type the stream form cannot hold: a refused type leaves the stream
// unchanged. (A wrong dimension count is found by WriteArray, in its place.)
void CheckWritable(const Variant& value, int depth) {
    CheckDepth(depth);
    if (!value.IsArray()) {
        if (!IsStreamValueType(value.Type())) throw Exception(kNotSupported);
        return;
    }
    const TVarType elementType = value.ElementType();
    if (!IsStreamElementType(elementType)) throw Exception(kNotSupported);
    const std::vector<VarArrayBound> bounds = value.Bounds();
    // Only arrays of variants need a look at each element, since in other arrays the element type
    // already settles it. Other dimension counts stop here because ForEachIndex handles just one
    // or two.
    if (elementType != varVariant || (bounds.size() != 1 && bounds.size() != 2)) return;
    ForEachIndex(bounds, [&](std::span<const int32_t> index) { CheckWritable(value.GetElement(index), depth + 1); });
}

// Writes an array CheckWritable accepted.
void WriteArray(TStream& stream, const Variant& array, int depth) {
    const TVarType elementType = array.ElementType();
    const std::vector<VarArrayBound> bounds = array.Bounds();
    // A one-dimensional SmallInt array 0..2 holding 1, 2, 3 becomes 99, 2, 1, the bounds 0 and 2
    // as four bytes each, then 01 00 02 00 03 00: 17 bytes in all.
    StreamWriteByte(stream, StreamVarArray);
    StreamWriteByte(stream, static_cast<uint8_t>(elementType));
    StreamWriteByte(stream, static_cast<uint8_t>(bounds.size()));
    if (bounds.size() != 1 && bounds.size() != 2) throw Exception(kInvalidDimCount);
    for (const VarArrayBound& bound : bounds) {
        StreamWriteInteger(stream, bound.Low);
        StreamWriteInteger(stream, bound.High);
    }
    ForEachIndex(bounds, [&](std::span<const int32_t> index) {
        const Variant element = array.GetElement(index);
        // Variant elements go straight to WriteVariant to carry the depth on.
        // StreamWriteVariantValue would start again at depth 0 and repeat the check of the whole
        // subtree for each element.
        if (elementType == varVariant)
            WriteVariant(stream, element, depth + 1);
        else
            StreamWriteVariantValue(stream, element, elementType);
    });
}

void WriteVariant(TStream& stream, const Variant& value, int depth) {
    CheckDepth(depth);
    if (value.IsArray()) {
        WriteArray(stream, value, depth);
        return;
    }
    const TVarType type = value.Type();
    switch (type) {
    case varEmpty:
    case varNull:
        StreamWriteByte(stream, static_cast<uint8_t>(type));
        return;
    case varSmallint:
    case varInteger:
    case varSingle:
    case varDouble:
    case varCurrency:
    case varDate:
    case varBoolean:
    case varByte:
    case varLongWord:
        StreamWriteByte(stream, static_cast<uint8_t>(type));
        StreamWriteVariantValue(stream, value, type);
        return;
    case varOleStr:
    case varString:
        // Both string kinds share type byte 8; the code of varString, 256, does not fit in a byte
        // and would be cut to 0, the mark of an empty variant.
        StreamWriteByte(stream, static_cast<uint8_t>(varOleStr));
        StreamWriteStr(stream, value.StringRef());
        return;
    default:
        throw Exception(kNotSupported);
    }
}

// Expects the array mark 99 to have been consumed already and starts at the element type byte.
Variant ReadArray(TStream& stream, int depth) {
    const auto elementType = static_cast<TVarType>(StreamReadByte(stream));
    const uint8_t dimCount = StreamReadByte(stream);
    if (dimCount != 1 && dimCount != 2) throw Exception(kInvalidDimCount);
    // Also when it holds no element: what is read can be written again.
    if (!IsStreamElementType(elementType)) throw Exception(kInvalidType);
    std::vector<VarArrayBound> bounds(dimCount);
    for (VarArrayBound& bound : bounds) {
        bound.Low = StreamReadInteger(stream);
        bound.High = StreamReadInteger(stream);
        // A length of zero is a valid empty dimension; only bounds that give a negative length are
        // refused.
        if (bound.Length() < 0)
            throw EReadError("Invalid array bounds " + std::to_string(bound.Low) + ".." +
                             std::to_string(bound.High) + " in stream");
    }
    // Every element takes at least one byte of the stream.
    int64_t count = 1;
    for (const VarArrayBound& bound : bounds) {
        // An overflowing product is turned into -1, which CheckStreamCount refuses as negative.
        // With at most two dimensions only the last multiplication can overflow, so the -1 is not
        // multiplied again.
        if (__builtin_mul_overflow(count, bound.Length(), &count)) count = -1;
    }
    CheckStreamCount(stream, count, 1, "array length");
    if (!stream.SizeKnown()) {
        // The count is only bounded: the elements are gathered as they arrive
        // and the array made at the end, so that memory follows the bytes read.
        std::vector<Variant> elements;
        ForEachIndex(bounds, [&](std::span<const int32_t>) {
            elements.push_back(ReadVariantValue(stream, elementType, depth + 1));
        });
        Variant array = Variant::CreateArray(elementType, bounds);
        auto next = elements.begin();
        // This pass visits the indexes in the same order as the reading pass, so the nth element
        // read lands at the nth index and next stays within the gathered elements.
        ForEachIndex(bounds, [&](std::span<const int32_t> index) { array.SetElement(index, *next++); });
        return array;
    }
    // With a known size the count has been checked against the bytes really left, so the array can
    // be made up front and filled in place.
    Variant array = Variant::CreateArray(elementType, bounds);
    ForEachIndex(bounds, [&](std::span<const int32_t> index) {
        array.SetElement(index, ReadVariantValue(stream, elementType, depth + 1));
    });
    return array;
}

Variant ReadVariantValue(TStream& stream, TVarType typeCode, int depth) {
    CheckDepth(depth);
    switch (typeCode) {
    case varEmpty:
        return Variant();
    case varNull:
        return Variant::Null();
    case varSmallint:
        return Variant(StreamReadSmallInt(stream));
    case varInteger:
        return Variant(StreamReadInteger(stream));
    case varSingle:
        // Widened because singles are held as doubles in memory; a value read this way and written
        // again as a variant takes eight bytes instead of four.
        return Variant(static_cast<double>(StreamReadSingle(stream)));
    case varDouble:
        return Variant(StreamReadDouble(stream));
    case varCurrency:
        // The raw 64-bit integer is restored directly, the counterpart of the Value written by
        // StreamWriteVariantValue, with no floating-point step in between.
        return Variant(Currency::FromRaw(StreamReadInt64(stream)));
    case varDate:
        return Variant::FromDate(StreamReadDouble(stream));
    case varOleStr:
        return Variant::AnsiString(StreamReadStr(stream));
    case varBoolean:
        return Variant(StreamReadBool(stream));
    case varVariant:
        // A complete variant brings its own type byte. That byte may be 12 again, so each step
        // costs a level of depth and a long run of such bytes ends in CheckDepth instead of
        // exhausting the stack.
        return ReadVariantValue(stream, StreamReadByte(stream), depth + 1);
    case varByte:
        return Variant(StreamReadByte(stream));
    case varLongWord:
        return Variant(StreamReadLongWord(stream));
    case StreamVarArray:
        return ReadArray(stream, depth);
    default:
        throw Exception(kInvalidType);
    }
}

} // namespace

// ---- primitives

uint8_t StreamReadByte(TStream& stream) {
    return ReadLE<uint8_t>(stream);
}
void StreamWriteByte(TStream& stream, uint8_t value) {
    WriteLE(stream, value);
}
int16_t StreamReadSmallInt(TStream& stream) {
    return ReadLE<int16_t>(stream);
}
void StreamWriteSmallInt(TStream& stream, int16_t value) {
    WriteLE(stream, value);
}
int32_t StreamReadInteger(TStream& stream) {
    return ReadLE<int32_t>(stream);
}
void StreamWriteInteger(TStream& stream, int32_t value) {
    WriteLE(stream, value);
}
uint32_t StreamReadLongWord(TStream& stream) {
    return ReadLE<uint32_t>(stream);
}
void StreamWriteLongWord(TStream& stream, uint32_t value) {
    WriteLE(stream, value);
}
float StreamReadSingle(TStream& stream) {
    // The bit pattern is carried over unchanged through an integer of the same size, which gives
    // floats the same byte order as integers: 1.0 is 0x3F800000 and is stored as 00 00 80 3F.
    return std::bit_cast<float>(ReadLE<uint32_t>(stream));
}
void StreamWriteSingle(TStream& stream, float value) {
    WriteLE(stream, std::bit_cast<uint32_t>(value));
}
double StreamReadDouble(TStream& stream) {
    return std::bit_cast<double>(ReadLE<uint64_t>(stream));
}
void StreamWriteDouble(TStream& stream, double value) {
    WriteLE(stream, std::bit_cast<uint64_t>(value));
}
int64_t StreamReadInt64(TStream& stream) {
    return ReadLE<int64_t>(stream);
}
void StreamWriteInt64(TStream& stream, int64_t value) {
    WriteLE(stream, value);
}
bool StreamReadBool(TStream& stream) {
    return StreamReadByte(stream) != 0;
}
void StreamWriteBool(TStream& stream, bool value) {
    StreamWriteByte(stream, value ? 1 : 0);
}

// ---- strings

std::string StreamReadStr(TStream& stream) {
    int64_t length = StreamReadByte(stream);
    // A one-byte length needs no check: a short read raises before harm is done.
    if (length == kLongStringMark) {
        length = StreamReadInteger(stream);
        // The Integer length is signed and may be negative or huge in a damaged stream; this must
        // come before StreamAppendBytes, which sizes its buffer from it.
        CheckStreamCount(stream, length, 1, "string length");
    }
    std::string bytes;
    StreamAppendBytes(stream, bytes, length);
    // ASCII reads the same in both: no conversion.
    if (std::all_of(bytes.begin(), bytes.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; }))
        return bytes;
    return Cp1251ToUtf8(bytes);
}

void StreamWriteStr(TStream& stream, std::string_view value) {
    // The length byte first, filled in below: a short string goes in one write.
    std::string framed(1, '\0');
    // The length is counted after conversion: a Cyrillic letter takes two bytes in UTF-8 but one
    // in windows-1251, so the size of value itself would be wrong.
    AppendUtf8AsCp1251(framed, value);
    const size_t size = framed.size() - 1;
    // Raised before the first byte is written, so a refused string leaves the stream as it was.
    if (size > size_t(std::numeric_limits<int32_t>::max()))
        throw EWriteError("String too long to store in a stream");
    // 253 bytes is the longest short form. A text of exactly 254 bytes already needs the long
    // form, since its length byte would be read as the mark.
    if (size < kLongStringMark) {
        framed[0] = static_cast<char>(size);
        stream.WriteBuffer(framed.data(), static_cast<int64_t>(framed.size()));
        return;
    }
    // A text of 300 bytes is written as 254, then 2C 01 00 00, then its bytes, 305 in all. The
    // placeholder at the front of framed is skipped.
    StreamWriteByte(stream, kLongStringMark);
    StreamWriteInteger(stream, static_cast<int32_t>(size));
    stream.WriteBuffer(framed.data() + 1, static_cast<int64_t>(size));
}

void StreamWriteStrings(TStream& stream, const TStringList& lines) {
    const int count = lines.Count();
    if (count > StreamMaxStrings)
        throw EStreamError("Too many lines to store in a stream: " + std::to_string(count) + " (at most " +
                           std::to_string(StreamMaxStrings) + ")");
    // The limit checked above keeps this cast from wrapping to a negative count, which
    // StreamReadStrings would take for an empty list. Only the texts of the lines are stored, not
    // objects attached to them.
    StreamWriteSmallInt(stream, static_cast<int16_t>(count));
    for (int i = 0; i < count; ++i)
        StreamWriteStr(stream, lines.Strings(i));
}

void StreamReadStrings(TStream& stream, TStringList& lines) {
    WithinUpdate(lines, [&] {
        // The old lines are gone before the first byte is read, so a read that fails later does
        // not leave the previous contents in place.
        lines.Clear();
        const int16_t count = StreamReadSmallInt(stream);
        // Every line takes at least its length byte.
        if (count > 0) CheckStreamCount(stream, count, 1, "line count");
        for (int i = 0; i < count; ++i)
            lines.Add(StreamReadStr(stream));
    });
}

// ---- variants

void StreamWriteVariant(TStream& stream, const Variant& value) {
    // Walks the whole value first, so that an unsupported type deep inside a nested array is found
    // while the stream is still untouched.
    CheckWritable(value, 0);
    WriteVariant(stream, value, 0);
}

void StreamWriteVariantValue(TStream& stream, const Variant& value, TVarType typeCode) {
    switch (typeCode) {
    case varEmpty:
    case varNull:
        return;
    case varSmallint:
        // ChangeType comes first and the C++ cast after it, so the conversion to the target type
        // is left to the variant's own rules and the cast only narrows a value already converted.
        // The other numeric cases follow the same pattern.
        StreamWriteSmallInt(stream, static_cast<int16_t>(value.ChangeType(varSmallint).AsInteger()));
        return;
    case varInteger:
        StreamWriteInteger(stream, value.ChangeType(varInteger).AsInteger());
        return;
    case varSingle:
        StreamWriteSingle(stream, static_cast<float>(value.ChangeType(varSingle).AsDouble()));
        return;
    case varDouble:
        StreamWriteDouble(stream, value.ChangeType(varDouble).AsDouble());
        return;
    case varCurrency:
        StreamWriteInt64(stream, value.ChangeType(varCurrency).AsCurrency().Value);
        return;
    case varDate:
        StreamWriteDouble(stream, value.ChangeType(varDate).AsDate());
        return;
    case varOleStr:
    case varString:
        StreamWriteStr(stream, value.AsString());
        return;
    case varBoolean:
        StreamWriteBool(stream, value.ChangeType(varBoolean).AsBoolean());
        return;
    case varVariant:
        // Starts a fresh depth count and check, which suits a call from outside; WriteArray avoids
        // this case for its elements.
        StreamWriteVariant(stream, value);
        return;
    case varByte:
        StreamWriteByte(stream, static_cast<uint8_t>(value.ChangeType(varByte).AsInteger()));
        return;
    case varLongWord:
        StreamWriteLongWord(stream, value.ChangeType(varLongWord).AsLongWord());
        return;
    default:
        throw Exception(kNotSupported);
    }
}

Variant StreamReadVariant(TStream& stream) {
    // The type byte is read here, so the stream must stand on it; StreamReadVariantValue is for
    // data whose type the caller already knows and which has no such byte.
    return ReadVariantValue(stream, StreamReadByte(stream), 0);
}

Variant StreamReadVariantValue(TStream& stream, TVarType typeCode) {
    return ReadVariantValue(stream, typeCode, 0);
}

// ---- checks of counted data

int64_t StreamBytesLeft(TStream& stream) {
    // Position and Size are not asked of a stream that cannot tell its size; the fixed bound
    // stands in for the bytes left.
    if (!stream.SizeKnown()) return StreamMaxUnsizedBytes;
    const int64_t position = stream.Position();
    const int64_t size = stream.Size();
    return size > position ? size - position : 0;
}

void CheckStreamCount(TStream& stream, int64_t count, int64_t itemSize, std::string_view what) {
    const int64_t left = StreamBytesLeft(stream);
    // Dividing what is left avoids the overflow that count * itemSize could cause. With 10 bytes
    // left and items of 4, 10 / 4 = 2, so a count of 3 is refused. An itemSize of zero or less
    // skips the division, and then only a negative count fails.
    const bool fits = count >= 0 && (itemSize <= 0 || count <= left / itemSize);
    if (fits) return;
    // The message tells the two cases apart: the real remainder of a sized stream, or the general
    // bound for one of unknown size.
    const std::string room = stream.SizeKnown() ? std::to_string(left) + " bytes left"
                                                 : "at most " + std::to_string(left) + " bytes";
    throw EReadError("Invalid " + std::string(what) + " " + std::to_string(count) + " in stream (" + room + ")");
}

} // namespace korvo

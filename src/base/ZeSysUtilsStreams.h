// Stream routines of ZeSysUtils: the field-by-field writers and readers from
// which the system's binary formats are built. Every value is stored raw and
// little-endian without gaps:
//   byte 1, SmallInt 2, Integer 4, LongWord 4, Single 4, Double 8, Int64 8,
//   Bool 1 (written 0/1, read as "not 0");
//   string: a length below 254 as one byte, else the byte 254 and an Integer
//     length; then the windows-1251 bytes (any first byte other than 254,
//     255 included, is the length itself);
//   string list: a SmallInt count, then each line as a string;
//   variant: a type byte (0 1 2 3 4 5 6 7 8 11 12 17 19 99) and its value;
//     99 is an array: element type byte, dimension count byte (1 or 2), the
//     Integer low/high bounds of each dimension, then the elements in index
//     order (the first index in the outer loop) as value bytes without a type
//     byte, except element type 12, whose elements are complete variants.
//
// Readers raise the stream read error (EReadError) at the end of the stream
// and leave the position where the failing read stopped. Every length, count
// and array bound read is checked against the bytes that remain (or the sane
// bound, for a stream that cannot tell its size) before anything is allocated.
#pragma once

#include <algorithm>
#include <cstdint>
#include <string>
#include <string_view>

#include "platform/Lists.h"
#include "platform/Streams.h"
#include "platform/Variant.h"

namespace korvo {

// The variant type byte of an array.
constexpr uint8_t StreamVarArray = 99;
// The most lines a string list can store (its count is a SmallInt).
constexpr int StreamMaxStrings = 32767;

uint8_t StreamReadByte(TStream& stream);
void StreamWriteByte(TStream& stream, uint8_t value);
int16_t StreamReadSmallInt(TStream& stream);
void StreamWriteSmallInt(TStream& stream, int16_t value);
int32_t StreamReadInteger(TStream& stream);
void StreamWriteInteger(TStream& stream, int32_t value);
uint32_t StreamReadLongWord(TStream& stream);
void StreamWriteLongWord(TStream& stream, uint32_t value);
float StreamReadSingle(TStream& stream);
void StreamWriteSingle(TStream& stream, float value);
double StreamReadDouble(TStream& stream);
void StreamWriteDouble(TStream& stream, double value);
int64_t StreamReadInt64(TStream& stream);
void StreamWriteInt64(TStream& stream, int64_t value);
bool StreamReadBool(TStream& stream);
void StreamWriteBool(TStream& stream, bool value);

// UTF-8 in memory, windows-1251 in the stream.
std::string StreamReadStr(TStream& stream);
void StreamWriteStr(TStream& stream, std::string_view value);

// More than StreamMaxStrings lines raise EStreamError before anything is written.
void StreamWriteStrings(TStream& stream, const TStringList& lines);
// Clears lines and reads them inside BeginUpdate/EndUpdate; a count of 0 or
// less leaves the list empty.
void StreamReadStrings(TStream& stream, TStringList& lines);

// Unsupported types (of the value, an array's elements or a variant held in
// an array) raise Exception "This variant type is not supported" before
// anything is written; arrays of other than 1 or 2 dimensions "Invalid Dim
// count" (after the type byte, element type and dimension count were written).
void StreamWriteVariant(TStream& stream, const Variant& value);
// Only the value bytes of value converted to typeCode (types 0 and 1 write
// nothing, 12 a complete variant, 8 and 256 a string).
void StreamWriteVariantValue(TStream& stream, const Variant& value, TVarType typeCode);
// An unknown type byte raises Exception "Invalid variant type". Strings come
// back as ANSI string variants, singles as doubles.
Variant StreamReadVariant(TStream& stream);
Variant StreamReadVariantValue(TStream& stream, TVarType typeCode);

// The most bytes a count read from a stream whose size is unknown (a
// streamed server answer) may announce: the transport's packet bound.
constexpr int64_t StreamMaxUnsizedBytes = 256 * 1024 * 1024;

// The bytes between the stream's position and its end (0 when beyond it);
// StreamMaxUnsizedBytes for a stream whose size is unknown.
int64_t StreamBytesLeft(TStream& stream);
// For readers of counted data: raises EReadError naming what when count is
// negative or count items of at least itemSize bytes cannot fit in what
// remains of the stream (in StreamMaxUnsizedBytes when its size is unknown;
// the read itself then finds a short stream).
void CheckStreamCount(TStream& stream, int64_t count, int64_t itemSize, std::string_view what);

// Appends count bytes of the stream to bytes (a std::string or a vector of
// bytes). A stream whose size is unknown is read in bounded pieces, so that
// memory follows the bytes that arrive. A short read raises EReadError.
template <class Bytes> void StreamAppendBytes(TStream& stream, Bytes& bytes, int64_t count) {
    constexpr int64_t piece = 64 * 1024;
    const bool whole = stream.SizeKnown();
    for (int64_t left = count; left > 0;) {
        const int64_t n = whole ? left : std::min(left, piece);
        const size_t at = bytes.size();
        bytes.resize(at + static_cast<size_t>(n));
        stream.ReadBuffer(bytes.data() + at, n);
        left -= n;
    }
}

} // namespace korvo

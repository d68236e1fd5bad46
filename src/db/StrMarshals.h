// Marshalling of remote call arguments and results. TStrMarshal appends values
// to a byte buffer and TStrUnmarshal reads them back, in the one wire form both
// ends of a connection share: little-endian integers, IEEE doubles, Int32-counted
// strings and byte blocks, and variants as an Int16 type tag plus payload
// (arrays with element type, bounds and elements, first index fastest). There
// is no alignment or padding anywhere.
//
// Strings are UTF-8 in memory. With MarshalAnsiStrings set in the flags they
// travel as windows-1251 bytes, otherwise as UTF-16LE; every marshaller the
// system creates sets it. Wide-string variants (type 8) are always UTF-16LE.
//
// Both are plain values (copyable, no shared state). Failures raise
// korvo::Exception; a reader never reads past its buffer and checks every count
// and array header against the bytes that remain before allocating.
//
// The unit sits in the database layer, below the remote calls, because the
// attribute data records (SemDataTypes) and the attribute-data requests use
// the same wire form.
#pragma once

#include <cstddef>
#include <cstdint>
#include <limits>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/Variant.h"

namespace korvo {

// Flag bit 0: strings travel as windows-1251 text (else UTF-16LE).
constexpr uint8_t MarshalAnsiStrings = 0x01;

// Arrays of variants nested deeper than this are refused by the reader.
constexpr int MaxMarshalArrayNesting = 32;

// The memory the variants of a request may take once read: this many times
// the request's bytes, and a fixed allowance besides (a variant in memory is
// many times its smallest wire form: an empty one is two bytes on the wire).
constexpr size_t RequestDecodeMultiple = 8;
constexpr size_t RequestDecodeAllowance = size_t(16) << 20;
inline constexpr const char* RequestDecodeRefusedText =
    "Запрос отклонён: его значения заняли бы в памяти больше, чем допускается для запроса такого размера";
// RequestDecodeMultiple times requestBytes plus RequestDecodeAllowance.
size_t RequestDecodeBudget(size_t requestBytes) noexcept;

// Raises "Error unmarshaling: end of data reached": for readers of records
// whose counts cannot fit in the bytes that remain.
[[noreturn]] void RaiseUnmarshalEndOfData();

class TStrMarshal {
public:
    explicit TStrMarshal(uint8_t flags = MarshalAnsiStrings) : flags_(flags) {}

    // Empty buffer, position 0.
    void Init(uint8_t flags);
    // The buffer becomes bytes, position 0 (an answer made of raw bytes).
    void InitWithBytes(std::span<const uint8_t> bytes, uint8_t flags);
    // The same, taking the bytes over without a copy.
    void InitWithBytes(std::vector<uint8_t>&& bytes, uint8_t flags) noexcept {
        buffer_ = std::move(bytes);
        flags_ = flags;
    }

    uint8_t Flags() const noexcept { return flags_; }
    // The position is always the number of bytes written.
    size_t Position() const noexcept { return buffer_.size(); }
    bool IsEmpty() const noexcept { return buffer_.empty(); }
    // Exactly the bytes written (valid until the next write).
    const std::vector<uint8_t>& GetBytes() const noexcept { return buffer_; }
    // The bytes written, moved out; the marshaller is left empty.
    std::vector<uint8_t> TakeBytes() noexcept { return std::exchange(buffer_, {}); }

    // Grows the buffer by n bytes and returns their address (valid until the
    // next write).
    uint8_t* Reserve(size_t n);

    void WriteBuffer(const void* data, size_t n);
    void WriteByte(uint8_t value);
    void WriteInteger(int32_t value);
    void WriteInt64(int64_t value);
    void WriteDouble(double value);
    // Int32 count, then the bytes.
    void WriteBytes(std::span<const uint8_t> bytes);
    void WriteString(std::string_view text);
    void WriteStringArray(std::span<const std::string> strings);
    // Raises "Variant marshal error: variant ByRef", "Variant marshal error:
    // invalid variant type" or "Array marshaling error: invalid variant type."
    // for what cannot travel; nothing is written then.
    void WriteVariant(const Variant& value);

    // Overwrites the Int32 at position (a count filled in after what it counts).
    void WriteIntegerAt(int32_t value, size_t position);

private:
    std::vector<uint8_t> buffer_;
    uint8_t flags_;

    void AppendLE(uint64_t bits, size_t size);
    void AppendCount(size_t count);
    void PutWideBytes(std::string_view text);
    void PutVariant(const Variant& value);
    void PutArray(const Variant& value);
};

class TStrUnmarshal {
public:
    explicit TStrUnmarshal(uint8_t flags = MarshalAnsiStrings) : flags_(flags) {}
    TStrUnmarshal(std::span<const uint8_t> bytes, uint8_t flags)
        : buffer_(bytes.begin(), bytes.end()), flags_(flags) {}
    TStrUnmarshal(std::vector<uint8_t>&& bytes, uint8_t flags) : buffer_(std::move(bytes)), flags_(flags) {}
    // A copy of a request body (ANSI strings) whose variants may take
    // RequestDecodeBudget of its size.
    static TStrUnmarshal ForRequest(std::span<const uint8_t> body);

    void Init(uint8_t flags);
    // A copy of bytes, position 0.
    void InitFromBytes(std::span<const uint8_t> bytes, uint8_t flags);

    uint8_t Flags() const noexcept { return flags_; }
    size_t GetPosition() const noexcept { return position_; }
    // position may be anywhere from 0 to the end of the buffer.
    void SetPosition(size_t position);
    size_t Remaining() const noexcept { return buffer_.size() - position_; }
    // The whole buffer, whatever the position.
    const std::vector<uint8_t>& GetBytes() const noexcept { return buffer_; }

    // The bytes from the position to the end, which the reader then is at;
    // moved out without a copy when the position is 0.
    std::vector<uint8_t> TakeRest();
    // The address of the next n bytes, advancing past them. Raises "Error
    // unmarshaling: end of data reached" without moving when fewer remain
    // (a negative n included).
    const uint8_t* Take(int64_t n);
    void ReadBuffer(void* target, size_t n);

    uint8_t ReadByte();
    int16_t ReadSmallInt();
    int32_t ReadInteger();
    int64_t ReadInt64();
    double ReadDouble();
    std::vector<uint8_t> ReadBytes();
    std::string ReadString();
    std::vector<std::string> ReadStringArray();
    // Raises "Variant unmarshaling error: Invalid variant type" for a tag
    // outside the accepted set.
    Variant ReadVariant();
    // Int32 byte count, then that many bytes of UTF-16LE.
    std::string ReadWideBytes();
    // The array layout that follows tag 8192.
    Variant ReadVariantArray();

    // The memory the variants read from now on may still take (an estimate
    // charged before each value is made); past it ReadVariant raises
    // RequestDecodeRefusedText. Without limit unless set.
    void SetDecodeBudget(size_t bytes) noexcept { decodeBudget_ = bytes; }
    size_t DecodeBudget() const noexcept { return decodeBudget_; }

    // An Int32 count of items that take at least minItemBytes each on the
    // wire. A negative count, or one whose items cannot fit in the bytes that
    // remain, raises "Error unmarshaling: end of data reached", so a reader
    // may size its array by the count.
    size_t ReadCount(size_t minItemBytes);

private:
    std::vector<uint8_t> buffer_;
    size_t position_ = 0;
    uint8_t flags_;
    size_t decodeBudget_ = std::numeric_limits<size_t>::max();

    uint64_t TakeLE(size_t size);
    // Takes bytes of memory from the decode budget.
    void ChargeDecode(uint64_t bytes);
    // The counted text that follows takes about its bytes once read.
    void ChargeCountedText();
    // slotCharged: the place the value goes to was paid for (an array's element).
    Variant ReadVariantAt(int nesting, bool slotCharged);
    Variant ReadArrayAt(int nesting);
};

// Fixed texts of records: size bytes holding a length byte, at most size - 1
// windows-1251 characters (and never more than 255) and zeros. Writing cuts a
// longer text; reading is strict: a length byte above size - 1 raises
// "Error unmarshaling: end of data reached", like a field cut short.
void WriteFixedText(TStrMarshal& data, std::string_view text, int32_t size);
std::string ReadFixedText(TStrUnmarshal& data, int32_t size);

// At least the bytes WriteVariant writes for value, in either string form
// (a text counted as UTF-16, the longer of the two), without writing them.
size_t MarshalledVariantBound(const Variant& value);

} // namespace korvo

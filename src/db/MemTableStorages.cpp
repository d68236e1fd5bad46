// Compact length, the two text encodings and the byte allocator of the memory
// tables.
#include "db/MemTableStorages.h"

#include <array>
#include <cstring>
#include <utility>

#include "base/ZeSysUtilsStreams.h"
#include "platform/CodePages.h"
#include "platform/Exceptions.h"
#include "platform/RunTimeErrors.h"

namespace korvo {

namespace {

// Turns counts, texts and blocks of bytes into length-prefixed bytes and back, in memory buffers
// and in streams. Both encodings first bring the text to windows-1251, so their prefixes agree and
// only the width of a character differs. The buffer methods advance the caller's position and do
// not know where the buffer ends, so room must be made beforehand with GetEncodedSize; the stream
// methods check counts before reading. The allocator cuts pieces from its last block and names
// them by handles, which stay good across SaveToStream and LoadFromStream because blocks keep
// their order and offsets.
constexpr uint8_t LongLengthMark = 255;

void PutLittleEndian32(uint8_t* p, uint32_t value) {
    for (int i = 0; i < 4; ++i) p[i] = static_cast<uint8_t>(value >> (8 * i));
}

uint32_t GetLittleEndian32(const uint8_t* p) {
    // The casts come before the shifts because a byte of 128 or more, shifted by 24 as an int,
    // would reach the sign bit.
    return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}

// The text read from count characters: the single-byte text, or pairs of
// UTF-16 bytes brought back to it.
std::string AnsiText(const uint8_t* bytes, int32_t count) {
    return Cp1251ToUtf8(std::string_view(reinterpret_cast<const char*>(bytes), size_t(count)));
}

std::string Utf16Text(const uint8_t* bytes, int32_t count) {
    std::string text;
    text.reserve(size_t(count));
    for (int32_t i = 0; i < count; ++i) {
        const char16_t unit = char16_t(bytes[2 * i] | bytes[2 * i + 1] << 8);
        // The way through windows-1251 and back limits the result to characters of that code page,
        // so the text can be written again with one byte per character.
        AppendUtf8(text, Cp1251ToCodePoint(CodePointToCp1251(unit)));
    }
    return text;
}

std::string Utf16Bytes(std::string_view ansi) {
    std::string bytes(ansi.size() * 2, '\0');
    for (size_t i = 0; i < ansi.size(); ++i) {
        // The cast keeps bytes from 128 up from turning negative where char is signed. Each
        // windows-1251 character fits one UTF-16 unit: byte 0xC0 is U+0410 and is stored as 0x10,
        // 0x04.
        const char32_t ch = Cp1251ToCodePoint(static_cast<uint8_t>(ansi[i]));
        bytes[2 * i] = static_cast<char>(ch & 0xFF);
        bytes[2 * i + 1] = static_cast<char>((ch >> 8) & 0xFF);
    }
    return bytes;
}

int32_t TextCount(std::string_view bytes) {
    if (bytes.size() > size_t(INT32_MAX / 2)) throw EInvalidArgument("Text too long to encode");
    // One windows-1251 character is one byte, so this size is also the character count for the
    // prefix.
    return static_cast<int32_t>(bytes.size());
}

void WriteBytes(uint8_t*& position, std::string_view bytes) {
    if (!bytes.empty()) std::memcpy(position, bytes.data(), bytes.size());
    position += bytes.size();
}

// Reads the prefix and checks that count items of itemSize bytes remain.
int32_t ReadStreamCount(TStream& stream, int64_t itemSize) {
    const int32_t count = ReadCompactLength(stream);
    // Checked before the callers size their buffers by the count, so a damaged prefix does not
    // lead to a huge allocation.
    CheckStreamCount(stream, count, itemSize, "text length");
    return count;
}

} // namespace

// ---- compact length

int32_t CompactLengthSize(int32_t count) { return count < LongLengthMark ? 1 : 5; }

void WriteCompactLength(uint8_t*& position, int32_t count) {
    if (count >= 0 && count < LongLengthMark) {
        *position++ = static_cast<uint8_t>(count);
        return;
    }
    *position++ = LongLengthMark;
    // 254 is written as the single byte 254, 255 as 255, 255, 0, 0, 0 and 300 as 255, 44, 1, 0, 0.
    PutLittleEndian32(position, static_cast<uint32_t>(count));
    position += 4;
}

int32_t ReadCompactLength(const uint8_t*& position) {
    const uint8_t first = *position++;
    if (first != LongLengthMark) return first;
    const int32_t count = static_cast<int32_t>(GetLittleEndian32(position));
    position += 4;
    return count;
}

void WriteCompactLength(TStream& stream, int32_t count) {
    // The prefix is built here first, so it reaches the stream in one write; the distance p has
    // moved is its length, 1 or 5.
    std::array<uint8_t, 5> bytes{};
    uint8_t* p = bytes.data();
    WriteCompactLength(p, count);
    stream.WriteBuffer(bytes.data(), p - bytes.data());
}

int32_t ReadCompactLength(TStream& stream) {
    uint8_t first = 0;
    stream.ReadBuffer(&first, 1);
    if (first != LongLengthMark) return first;
    uint8_t bytes[4];
    stream.ReadBuffer(bytes, 4);
    const int32_t count = static_cast<int32_t>(GetLittleEndian32(bytes));
    // Four bytes of 0xFF after the mark, for example, read as -1.
    if (count < 0) throw EReadError("Invalid length " + std::to_string(count) + " in stream");
    return count;
}

// ---- ANSI

int32_t TAnsiStringEncoding::GetEncodedSize(std::string_view text) const {
    // The text is converted just to be measured, since its UTF-8 size differs: two Cyrillic
    // letters are 4 bytes in UTF-8 but count as 2, which gives 3 bytes with the prefix.
    const int32_t count = TextCount(Utf8ToCp1251(text));
    return CompactLengthSize(count) + count;
}

void TAnsiStringEncoding::WriteToBuffer(std::string_view text, uint8_t*& position) const {
    const std::string ansi = Utf8ToCp1251(text);
    WriteCompactLength(position, TextCount(ansi));
    WriteBytes(position, ansi);
}

void TAnsiStringEncoding::WriteToStream(std::string_view text, TStream& stream) const {
    const std::string ansi = Utf8ToCp1251(text);
    WriteCompactLength(stream, TextCount(ansi));
    stream.WriteBuffer(ansi);
}

void TAnsiStringEncoding::ReadFromBuffer(const uint8_t*& position, std::string& text) const {
    const int32_t count = ReadCompactLength(position);
    text = AnsiText(position, count);
    position += count;
}

void TAnsiStringEncoding::ReadFromStream(TStream& stream, std::string& text) const {
    const int32_t count = ReadStreamCount(stream, 1);
    std::string bytes(size_t(count), '\0');
    stream.ReadBuffer(bytes.data(), count);
    text = Cp1251ToUtf8(bytes);
}

void TAnsiStringEncoding::SkipInBuffer(const uint8_t*& position) const {
    // Resolve gives a null pointer for handle 0, and such a position has no prefix to read.
    if (!position) return;
    const int32_t count = ReadCompactLength(position);
    position += count;
}

// ---- UTF-16 little-endian

int32_t TUtf16LeStringEncoding::GetEncodedSize(std::string_view text) const {
    const int32_t count = TextCount(Utf8ToCp1251(text));
    // Two Cyrillic letters take 5 bytes: the prefix 2 and two bytes for each.
    return CompactLengthSize(count) + 2 * count;
}

void TUtf16LeStringEncoding::WriteToBuffer(std::string_view text, uint8_t*& position) const {
    const std::string ansi = Utf8ToCp1251(text);
    WriteCompactLength(position, TextCount(ansi));
    WriteBytes(position, Utf16Bytes(ansi));
}

void TUtf16LeStringEncoding::WriteToStream(std::string_view text, TStream& stream) const {
    const std::string ansi = Utf8ToCp1251(text);
    WriteCompactLength(stream, TextCount(ansi));
    stream.WriteBuffer(Utf16Bytes(ansi));
}

void TUtf16LeStringEncoding::ReadFromBuffer(const uint8_t*& position, std::string& text) const {
    const int32_t count = ReadCompactLength(position);
    text = Utf16Text(position, count);
    // The count is widened before it is doubled, so the product cannot overflow int32_t.
    position += 2 * size_t(count);
}

void TUtf16LeStringEncoding::ReadFromStream(TStream& stream, std::string& text) const {
    const int32_t count = ReadStreamCount(stream, 2);
    std::vector<uint8_t> bytes(size_t(count) * 2);
    stream.ReadBuffer(bytes.data(), int64_t(bytes.size()));
    text = Utf16Text(bytes.data(), count);
}

void TUtf16LeStringEncoding::SkipInBuffer(const uint8_t*& position) const {
    if (!position) return;
    const int32_t count = ReadCompactLength(position);
    position += 2 * size_t(count);
}

const TStringEncoding& AnsiStringEncoding() {
    // Created on the first call and then shared; the encodings hold no state, so one instance
    // serves all callers.
    static const TAnsiStringEncoding instance;
    return instance;
}

const TStringEncoding& Utf16LeStringEncoding() {
    static const TUtf16LeStringEncoding instance;
    return instance;
}

// ---- byte allocator

int32_t TByteAllocator::RoundUpSize(int32_t size) {
    static constexpr std::array<int32_t, 13> capacities{16,   32,   64,   128,   256,   512,  1024,
                                                        2048, 4096, 8192, 16384, 32768, 65535};
    // 17 gives 32, 40000 gives 65535 and 70000 stays 70000.
    for (const int32_t capacity : capacities)
        if (capacity >= size) return capacity;
    return size;
}

uint32_t TByteAllocator::Allocate(int32_t size, uint8_t*& pointer) {
    pointer = nullptr;
    if (size == 0) return 0;
    if (size < 0) throw EInvalidArgument("Invalid piece size " + std::to_string(size));
    size_t block;
    int32_t offset;
    // Only the start of a piece must fit the handle's low 16 bits, not its end. With 65000 bytes
    // used, a piece of 10000 still goes into this block at offset 65000; used_ becomes 75000, and
    // the next piece opens a new block.
    if (!blocks_.empty() && used_ <= BlockFillLimit) {
        block = blocks_.size() - 1;
        offset = used_;
        const int32_t newUsed = CheckedAdd(used_, size);
        // Growing may move the block's bytes, so pointers from earlier Allocate or Resolve calls
        // may dangle afterwards. Keep the handle and resolve it again.
        if (blocks_[block].size() < size_t(newUsed)) blocks_[block].resize(size_t(RoundUpSize(newUsed)));
        used_ = newUsed;
    } else {
        if (blocks_.size() >= size_t(MaxBlocks))
            throw EOutOfMemory("Byte allocator is full: no handle for a block after 65535 blocks");
        blocks_.emplace_back(size_t(RoundUpSize(size)));
        block = blocks_.size() - 1;
        offset = 0;
        used_ = size;
    }
    pointer = blocks_[block].data() + offset;
    // The block number is stored plus one, so no piece gets handle 0. Offset 16 in the second
    // block gives 2 * 65536 + 16 = 131088.
    return static_cast<uint32_t>(block + 1) << 16 | static_cast<uint32_t>(offset);
}

uint8_t* TByteAllocator::Resolve(uint32_t handle) {
    return const_cast<uint8_t*>(std::as_const(*this).Resolve(handle));
}

const uint8_t* TByteAllocator::Resolve(uint32_t handle) const {
    if (handle == 0) return nullptr;
    const size_t block = (handle >> 16) - 1;
    const size_t offset = handle & 0xFFFF;
    // A handle below 65536 has a zero high half; minus one wraps to 4294967295, far above the
    // highest block number.
    CheckRange(int64_t(block), int64_t(blocks_.size()));
    CheckRange(int64_t(offset), int64_t(blocks_[block].size()));
    return blocks_[block].data() + offset;
}

int32_t TByteAllocator::GetBlockSize(int32_t block) const {
    CheckRange(block, GetBlockCount());
    // Only the last block's used count is kept; once a new block is opened, the unused tail of the
    // one before counts as part of it.
    if (block == GetBlockCount() - 1) return used_;
    return static_cast<int32_t>(blocks_[size_t(block)].size());
}

int64_t TByteAllocator::GetStorageSize() const {
    int64_t size = CompactLengthSize(GetBlockCount());
    for (int32_t i = 0; i < GetBlockCount(); ++i) {
        const int32_t blockSize = GetBlockSize(i);
        // Must follow the layout of SaveToStream: a prefix and the bytes for each block, after the
        // prefixed block count.
        size += CompactLengthSize(blockSize) + int64_t(blockSize);
    }
    return size;
}

void TByteAllocator::SaveToStream(TStream& stream) const {
    WriteCompactLength(stream, GetBlockCount());
    for (int32_t i = 0; i < GetBlockCount(); ++i) {
        const int32_t blockSize = GetBlockSize(i);
        WriteCompactLength(stream, blockSize);
        stream.WriteBuffer(blocks_[size_t(i)].data(), blockSize);
    }
}

void TByteAllocator::LoadFromStream(TStream& stream) {
    const int32_t count = ReadCompactLength(stream);
    if (count > MaxBlocks) throw EReadError("Invalid block count " + std::to_string(count) + " in stream");
    // Each block takes at least the one byte of its prefix, so the count cannot exceed the bytes
    // left.
    CheckStreamCount(stream, count, 1, "block count");
    // Read into a local list, so an exception half way leaves the present blocks and used_ as they
    // were.
    TByteAllocatorBlockDynArray blocks;
    blocks.reserve(size_t(count));
    for (int32_t i = 0; i < count; ++i) {
        const int32_t blockSize = ReadCompactLength(stream);
        CheckStreamCount(stream, blockSize, 1, "block size");
        TByteAllocatorBlock& block = blocks.emplace_back(size_t(blockSize));
        stream.ReadBuffer(block.data(), blockSize);
    }
    blocks_ = std::move(blocks);
    // The last block was saved without its unused tail, so its size is the used count. If 20 bytes
    // of 32 were used, it comes back with 20, and a next piece of 10 grows it to 32 again.
    used_ = blocks_.empty() ? 0 : static_cast<int32_t>(blocks_.back().size());
}

} // namespace korvo

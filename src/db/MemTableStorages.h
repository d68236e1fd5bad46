// The small building blocks under the memory tables: the compact length
// prefix, the two text encodings with a compact length prefix, and the byte
// allocator that keeps a column's variable-length values in a few large
// blocks named by 32-bit handles.
//
// Compact length: a count up to 254 is one byte; a larger one is the byte 255
// and the count as a 32-bit little-endian integer.
//
// Texts are UTF-8 in memory; the encodings write the single-byte (windows-1251)
// text, or its UTF-16 form, and the prefix always counts the characters of the
// single-byte text.
//
// Allocator invariant: pieces only ever start at offsets up to 65535; the
// handle is (block + 1) * 65536 + offset, 0 for no piece. Pieces are never
// freed; the allocator only grows until it is loaded anew or destroyed.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "platform/Streams.h"

namespace korvo {

// ---- compact length

int32_t CompactLengthSize(int32_t count);
// Write at position and advance it.
void WriteCompactLength(uint8_t*& position, int32_t count);
int32_t ReadCompactLength(const uint8_t*& position);
void WriteCompactLength(TStream& stream, int32_t count);
// A negative count read from the stream raises EReadError.
int32_t ReadCompactLength(TStream& stream);

// ---- text encodings

class TStringEncoding {
public:
    virtual ~TStringEncoding() = default;

    virtual int32_t GetEncodedSize(std::string_view text) const = 0;
    virtual void WriteToBuffer(std::string_view text, uint8_t*& position) const = 0;
    virtual void WriteToStream(std::string_view text, TStream& stream) const = 0;
    virtual void ReadFromBuffer(const uint8_t*& position, std::string& text) const = 0;
    // The character count is checked against the bytes left before reading.
    virtual void ReadFromStream(TStream& stream, std::string& text) const = 0;
    // A null position stays null.
    virtual void SkipInBuffer(const uint8_t*& position) const = 0;
};

// The single-byte characters as stored (windows-1251).
class TAnsiStringEncoding final : public TStringEncoding {
public:
    int32_t GetEncodedSize(std::string_view text) const override;
    void WriteToBuffer(std::string_view text, uint8_t*& position) const override;
    void WriteToStream(std::string_view text, TStream& stream) const override;
    void ReadFromBuffer(const uint8_t*& position, std::string& text) const override;
    void ReadFromStream(TStream& stream, std::string& text) const override;
    void SkipInBuffer(const uint8_t*& position) const override;
};

// Two little-endian UTF-16 bytes per character of the single-byte text.
class TUtf16LeStringEncoding final : public TStringEncoding {
public:
    int32_t GetEncodedSize(std::string_view text) const override;
    void WriteToBuffer(std::string_view text, uint8_t*& position) const override;
    void WriteToStream(std::string_view text, TStream& stream) const override;
    void ReadFromBuffer(const uint8_t*& position, std::string& text) const override;
    void ReadFromStream(TStream& stream, std::string& text) const override;
    void SkipInBuffer(const uint8_t*& position) const override;
};

// The process-wide instances.
const TStringEncoding& AnsiStringEncoding();
const TStringEncoding& Utf16LeStringEncoding();

// ---- byte allocator

using TByteAllocatorBlock = std::vector<uint8_t>;
using TByteAllocatorBlockDynArray = std::vector<TByteAllocatorBlock>;

class TByteAllocator {
public:
    static constexpr int32_t BlockFillLimit = 65535;
    static constexpr int32_t MaxBlocks = 65535; // the high half of a handle is block + 1

    // The first capacity of the list 16, 32, ... 32768, 65535 that holds size;
    // size itself above 65535.
    static int32_t RoundUpSize(int32_t size);

    // Size 0 gives handle 0 and a null pointer. A piece that would need a
    // 65536th block raises EOutOfMemory.
    uint32_t Allocate(int32_t size, uint8_t*& pointer);
    // Handle 0 gives nullptr.
    uint8_t* Resolve(uint32_t handle);
    const uint8_t* Resolve(uint32_t handle) const;

    int32_t GetBlockCount() const { return static_cast<int32_t>(blocks_.size()); }
    // The used count for the last block, the full length for the others.
    int32_t GetBlockSize(int32_t block) const;
    int64_t GetStorageSize() const;
    void SaveToStream(TStream& stream) const;
    // Replaces the blocks; counts are checked against the bytes left.
    void LoadFromStream(TStream& stream);

    const TByteAllocatorBlockDynArray& Blocks() const { return blocks_; }
    int32_t Used() const { return used_; }

private:
    TByteAllocatorBlockDynArray blocks_;
    int32_t used_ = 0;
};

} // namespace korvo

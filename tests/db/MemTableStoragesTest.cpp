// Compact length, the two text encodings and the byte allocator, against
// bytes laid out by hand.
#include "db/MemTableStorages.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "platform/Exceptions.h"
#include "platform/Streams.h"
#include "support/TestSupport.h"

namespace korvo {
namespace {

using test::HexBytes;

// Hex digits without the blanks between bytes.
template <class T> std::string Hex(const T& bytes) {
    std::string hex = test::ToHex(bytes);
    std::erase(hex, ' ');
    return hex;
}

// Rewinds to read the whole stream and leaves the position at its end, so a caller that wants to
// read afterwards has to rewind again.
std::string StreamHex(TMemoryStream& stream) {
    std::string bytes(size_t(stream.Size()), '\0');
    stream.SetPosition(0);
    stream.ReadBuffer(bytes.data(), stream.Size());
    return Hex(bytes);
}

// The byte FF announces a four-byte little-endian count, so 255 cannot use the short form and
// becomes FF followed by FF000000.
TEST(CompactLength, OneByteUpTo254AndFiveAbove) {
    struct Case {
        int32_t Count;
        const char* Hex;
    };
    for (const Case c : {Case{0, "00"}, Case{254, "FE"}, Case{255, "FFFF000000"}, Case{65536, "FF00000100"}}) {
        SCOPED_TRACE(c.Count);
        // Five bytes hold the longest form. The write moves the pointer past what it wrote, and
        // that distance must equal CompactLengthSize, on which callers base their buffer sizes.
        std::vector<uint8_t> buffer(5);
        uint8_t* p = buffer.data();
        WriteCompactLength(p, c.Count);
        EXPECT_EQ(p - buffer.data(), CompactLengthSize(c.Count));
        buffer.resize(size_t(p - buffer.data()));
        EXPECT_EQ(Hex(buffer), c.Hex);

        // Reading starts from the handwritten bytes rather than the written ones, so an error made
        // alike on both sides cannot hide.
        const std::vector<uint8_t> bytes = HexBytes(c.Hex);
        const uint8_t* q = bytes.data();
        EXPECT_EQ(ReadCompactLength(q), c.Count);
        EXPECT_EQ(q, bytes.data() + bytes.size());

        TMemoryStream stream;
        stream.WriteBuffer(bytes.data(), int64_t(bytes.size()));
        stream.SetPosition(0);
        EXPECT_EQ(ReadCompactLength(stream), c.Count);
    }
}

// The prefix grows from one byte to five between 254 and 255 characters, giving 254 + 1 and 255 +
// 5. In UTF-16 the same 255 characters take 510 bytes, but the prefix still counts characters.
TEST(StringEncoding, PrefixSizesAtTheLimit) {
    const TStringEncoding& ansi = AnsiStringEncoding();
    EXPECT_EQ(ansi.GetEncodedSize(std::string(254, 'a')), 255);
    EXPECT_EQ(ansi.GetEncodedSize(std::string(255, 'a')), 260);
    EXPECT_EQ(ansi.GetEncodedSize(""), 1);
    EXPECT_EQ(Utf16LeStringEncoding().GetEncodedSize(std::string(255, 'a')), 5 + 510);

    TMemoryStream stream;
    ansi.WriteToStream("", stream);
    EXPECT_EQ(StreamHex(stream), "00");
}

TEST(StringEncoding, CountsCharactersOfTheSingleByteText) {
    // "Да" is two characters in windows-1251 (C4 E0), four bytes of UTF-8.
    TMemoryStream ansi;
    AnsiStringEncoding().WriteToStream("Да", ansi);
    EXPECT_EQ(StreamHex(ansi), "02C4E0");
    TMemoryStream utf16;
    Utf16LeStringEncoding().WriteToStream("Да", utf16);
    // The count is again 2, for two code units, although four bytes follow.
    EXPECT_EQ(StreamHex(utf16), "0214043004");

    for (const TStringEncoding* encoding : {&AnsiStringEncoding(), &Utf16LeStringEncoding()}) {
        // At 305 characters the text needs the five-byte prefix in both encodings, and its
        // Cyrillic part makes the UTF-8 length differ from the count.
        const std::string text = "Ключ " + std::string(300, 'x');
        std::vector<uint8_t> buffer(size_t(encoding->GetEncodedSize(text)));
        uint8_t* p = buffer.data();
        encoding->WriteToBuffer(text, p);
        // The buffer was sized by GetEncodedSize, so writing must end exactly at its end; a longer
        // result would run past it.
        EXPECT_EQ(p, buffer.data() + buffer.size());

        const uint8_t* q = buffer.data();
        std::string read;
        encoding->ReadFromBuffer(q, read);
        EXPECT_EQ(read, text);
        // Skipping has to land where reading did, or the values that follow would be misread.
        const uint8_t* s = buffer.data();
        encoding->SkipInBuffer(s);
        EXPECT_EQ(s, q);
        // A null pointer stands for no text and stays null instead of being advanced.
        const uint8_t* none = nullptr;
        encoding->SkipInBuffer(none);
        EXPECT_EQ(none, nullptr);

        TMemoryStream stream;
        encoding->WriteToStream(text, stream);
        stream.SetPosition(0);
        encoding->ReadFromStream(stream, read);
        EXPECT_EQ(read, text);
    }
}

// The prefix announces 2147483647 characters and a single byte follows.
TEST(StringEncoding, StreamCountBeyondTheBytesLeftFails) {
    TMemoryStream stream;
    const std::vector<uint8_t> bytes = HexBytes("FFFFFFFF7F41");
    stream.WriteBuffer(bytes.data(), int64_t(bytes.size()));
    stream.SetPosition(0);
    std::string text;
    EXPECT_THROW(AnsiStringEncoding().ReadFromStream(stream, text), EReadError);
}

// A reference holds the block number, counted from 1, above its low 16 bits and the offset within
// them. Thus 65536 is block 1 at offset 0, and 65556 is the same block at offset 20. Numbering
// from 1 leaves 0 free to mean no piece, which is what an empty request returns.
TEST(ByteAllocator, PiecesAndBlocks) {
    TByteAllocator a;
    uint8_t* p = nullptr;
    EXPECT_EQ(a.Allocate(0, p), 0u);
    EXPECT_EQ(p, nullptr);
    EXPECT_EQ(a.Resolve(0), nullptr);

    EXPECT_EQ(a.Allocate(1, p), 65536u);
    ASSERT_EQ(a.GetBlockCount(), 1);
    // Capacity runs ahead of use: 1 byte gets a block of 16, 20 bytes get 32.
    EXPECT_EQ(a.Blocks()[0].size(), 16u);

    TByteAllocator b;
    EXPECT_EQ(b.Allocate(20, p), 65536u);
    EXPECT_EQ(b.Allocate(10, p), 65556u);
    EXPECT_EQ(p, b.Resolve(65556));
    ASSERT_EQ(b.GetBlockCount(), 1);
    EXPECT_EQ(b.Blocks()[0].size(), 32u);
}

// Only the start of a piece must fit into 16 bits. Offset 65535 does, so ten more bytes extend the
// block to 65545; the following piece would start beyond the limit and opens block 2.
TEST(ByteAllocator, PieceAtOffset65535StillStartsInTheBlock) {
    TByteAllocator a;
    uint8_t* p = nullptr;
    a.Allocate(65535, p);
    EXPECT_EQ(a.Allocate(10, p), 65536u + 65535u);
    EXPECT_EQ(a.Blocks()[0].size(), 65545u);
    EXPECT_EQ(a.Allocate(1, p), 2u * 65536u);
    EXPECT_EQ(a.GetBlockCount(), 2);
}

TEST(ByteAllocator, SavesTheUsedPartOfTheLastBlockAndReadsItBackExactly) {
    TByteAllocator a;
    uint8_t* p = nullptr;
    a.Allocate(20, p);
    std::fill(p, p + 20, uint8_t(0x33));
    ASSERT_EQ(a.Blocks()[0].size(), 32u); // capacity beyond the used bytes

    TMemoryStream stream;
    a.SaveToStream(stream);
    // One block, its size 14 hex or 20, then twenty bytes of 33. The 12 spare bytes of capacity
    // are not saved.
    const std::string expected = "01" "14" + std::string(40, '3');
    EXPECT_EQ(StreamHex(stream), expected);
    EXPECT_EQ(a.GetStorageSize(), 22);

    const std::vector<uint8_t> saved = HexBytes(expected);
    TMemoryStream in;
    in.WriteBuffer(saved.data(), int64_t(saved.size()));
    in.SetPosition(0);
    TByteAllocator b;
    b.LoadFromStream(in);
    ASSERT_EQ(b.GetBlockCount(), 1);
    // The loaded block has exactly the saved size, with no spare capacity.
    EXPECT_EQ(b.Blocks()[0], std::vector<uint8_t>(20, 0x33));
    EXPECT_EQ(b.Used(), 20);
}

TEST(ByteAllocator, LastBlockWritesOnlyItsUsedBytes) {
    TByteAllocator a;
    uint8_t* p = nullptr;
    a.Allocate(60, p); // one block of 64
    // Filled before the next Allocate, which enlarges this block and may move its bytes, leaving p
    // stale.
    std::fill(p, p + 60, uint8_t(0x01));
    a.Allocate(65536 - 60, p); // the block is filled beyond its limit
    a.Allocate(20, p);         // the second block: capacity 32, 20 used
    std::fill(p, p + 20, uint8_t(0x02));
    ASSERT_EQ(a.GetBlockCount(), 2);
    // GetBlockSize reports the bytes in use, so the second block gives 20 and not its capacity of
    // 32.
    EXPECT_EQ(a.GetBlockSize(0), 65536);
    EXPECT_EQ(a.GetBlockSize(1), 20);

    TMemoryStream stream;
    a.SaveToStream(stream);
    EXPECT_EQ(stream.Size(), a.GetStorageSize());
    // Block count, five-byte prefix and content of the full block, then one-byte prefix and
    // content of the last.
    EXPECT_EQ(a.GetStorageSize(), 1 + 5 + 65536 + 1 + 20);
    stream.SetPosition(0);
    TByteAllocator b;
    b.LoadFromStream(stream);
    ASSERT_EQ(b.GetBlockCount(), 2);
    EXPECT_EQ(b.Blocks()[1].size(), 20u);
    EXPECT_EQ(b.Blocks()[1], std::vector<uint8_t>(20, 0x02));
    // The next piece continues in the loaded last block.
    EXPECT_EQ(b.Allocate(4, p), 2u * 65536u + 20u);
}

// One block of 2147483647 bytes is announced and one byte follows. The size must be checked
// against the stream first, and the failed load leaves no block behind.
TEST(ByteAllocator, HostileBlockSizeFailsBeforeAllocating) {
    const std::vector<uint8_t> bytes = HexBytes("01FFFFFFFF7F00");
    TMemoryStream stream;
    stream.WriteBuffer(bytes.data(), int64_t(bytes.size()));
    stream.SetPosition(0);
    TByteAllocator a;
    EXPECT_THROW(a.LoadFromStream(stream), EReadError);
    EXPECT_EQ(a.GetBlockCount(), 0);
}

} // namespace
} // namespace korvo

// Byte buffers: the byte-string forms and the stream over a buffer.
#include "base/BytesUtils.h"

#include <gtest/gtest.h>

#include "platform/Exceptions.h"
#include "support/TestSupport.h"

namespace korvo {
namespace {

TEST(BytesUtils, ByteStringsKeepEveryByte) {
    const std::string bytes = test::HexString("00 FF 41 E0 0D");
    EXPECT_EQ(StrToBytes(bytes), test::HexBytes("00 FF 41 E0 0D"));
    EXPECT_EQ(BytesToStr(StrToBytes(bytes)), bytes);
    EXPECT_TRUE(StrToBytes("").empty());
    EXPECT_TRUE(EmptyBytes().empty());
}

TEST(BytesUtils, RangeIsCutToTheBuffer) {
    const TBytes bytes = test::HexBytes("61 62 63 64");
    struct Case {
        int32_t start, count;
        const char* expected;
    };
    const Case cases[] = {{2, 10, "cd"}, {0, 4, "abcd"}, {1, 2, "bc"}, {4, 1, ""},
                          {3, 0, ""},    {-1, 2, ""},    {1, -1, ""}};
    for (const Case& c : cases)
        EXPECT_EQ(BytesRangeToStr(bytes, c.start, c.count), c.expected) << c.start << " " << c.count;
}

TEST(BytesUtils, ReadBytesFromStreamIsExact) {
    TBytesStream stream(test::HexBytes("01 02 03 04 05"));
    stream.SetPosition(1);
    EXPECT_TRUE(ReadBytesFromStream(stream, 0).empty());
    EXPECT_EQ(ReadBytesFromStream(stream, 3), test::HexBytes("02 03 04"));
    EXPECT_THROW(ReadBytesFromStream(stream, 2), EReadError); // one byte left: nothing is allocated
    EXPECT_THROW(ReadBytesFromStream(stream, -1), EReadError);
    EXPECT_EQ(stream.Position(), 4);
}

// Each step acts on one stream and is followed by its size and position. The
// position is read through Seek, which clamps it, so it is not read right
// after SetSize (-1), where it may lie beyond the end.
TEST(BytesStream, SeekWriteReadTable) {
    enum Op { Write, Seek, Read, SetSize };
    struct Step {
        Op op;
        int64_t arg; // bytes to write or read, offset, new size
        TSeekOrigin origin;
        int64_t result; // what Write, Seek or Read returns
        int64_t size, position;
    };
    using enum TSeekOrigin;
    const Step steps[] = {
        {Write, 3, soBeginning, 3, 3, 3},    {Seek, 1, soBeginning, 1, 3, 1},
        {Write, 5, soBeginning, 5, 6, 6},    {Write, 0, soBeginning, 0, 6, 6},
        {Write, -2, soBeginning, -2, 6, 6},  {SetSize, 4, soBeginning, 0, 4, -1},
        {Seek, 10, soBeginning, 4, 4, 4},    {Seek, -1, soBeginning, 0, 4, 0},
        {Seek, -1, soEnd, 3, 4, 3},          {Seek, -10, soEnd, 0, 4, 0},
        {Seek, 5, soEnd, 4, 4, 4},           {Seek, 2, soBeginning, 2, 4, 2},
        {Seek, 1, soCurrent, 3, 4, 3},       {Seek, -9, soCurrent, 0, 4, 0},
        {Seek, 2, soBeginning, 2, 4, 2},     {Read, 10, soBeginning, 2, 4, 4},
        {Read, 1, soBeginning, 0, 4, 4},     {Seek, 3, soBeginning, 3, 4, 3},
        {SetSize, 1, soBeginning, 0, 1, -1}, {Read, 1, soBeginning, 0, 1, -1},
        {Write, 2, soBeginning, 2, 5, 5},
    };
    TBytesStream stream;
    uint8_t buffer[16] = {0xAA, 0xAA, 0xAA, 0xAA, 0xAA, 0xAA, 0xAA, 0xAA};
    int index = 0;
    for (const Step& s : steps) {
        int64_t result = 0;
        switch (s.op) {
        case Write:
            result = stream.Write(buffer, s.arg);
            break;
        case Seek:
            result = stream.Seek(s.arg, s.origin);
            break;
        case Read:
            result = stream.Read(buffer, s.arg);
            break;
        case SetSize:
            stream.SetSize(s.arg);
            break;
        }
        EXPECT_EQ(result, s.result) << "step " << index;
        EXPECT_EQ(stream.Size(), s.size) << "step " << index;
        if (s.position >= 0) {
            EXPECT_EQ(stream.Position(), s.position) << "step " << index;
        }
        ++index;
    }
    // The write at position 3 of a 1-byte stream left a zero gap.
    EXPECT_EQ(stream.GetBytes(), test::HexBytes("AA 00 00 AA AA"));
}

TEST(BytesStream, WorksOnTheGivenBuffer) {
    TBytesStream stream(test::HexBytes("01 02 03"));
    EXPECT_EQ(stream.Position(), 0);
    uint8_t two[2] = {};
    EXPECT_EQ(stream.Read(two, 2), 2);
    EXPECT_EQ(two[1], 0x02);
    stream.WriteBuffer("\x09\x08", 2);
    EXPECT_EQ(stream.GetBytes(), test::HexBytes("01 02 09 08"));
    EXPECT_THROW(stream.SetSize(-1), EStreamError);
}

} // namespace
} // namespace korvo

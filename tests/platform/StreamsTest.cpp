#include <gtest/gtest.h>

#include "platform/Exceptions.h"
#include "platform/Streams.h"
#include "support/TestSupport.h"

namespace korvo {
namespace {

std::string ReadAll(TStream& stream) {
    std::string bytes(static_cast<size_t>(stream.Size() - stream.Position()), '\0');
    stream.ReadBuffer(bytes.data(), static_cast<int64_t>(bytes.size()));
    return bytes;
}

TEST(MemoryStream, SeekSizeAndGrowth) {
    TMemoryStream ms;
    ms.WriteBuffer("hello");
    EXPECT_EQ(ms.Size(), 5);
    EXPECT_EQ(ms.Seek(-2, TSeekOrigin::soEnd), 3);
    EXPECT_EQ(ms.Seek(1, TSeekOrigin::soCurrent), 4);
    ms.WriteBuffer("!!");
    EXPECT_EQ(ms.View(), "hell!!");

    // Past the end reads give nothing; a write there fills the gap with zeros.
    EXPECT_EQ(ms.Seek(8, TSeekOrigin::soBeginning), 8);
    char c = 0;
    EXPECT_EQ(ms.Read(&c, 1), 0);
    ms.WriteBuffer("x");
    EXPECT_EQ(ms.View(), std::string_view("hell!!\0\0x", 9));

    std::string big(100000, 'b');
    ms.WriteBuffer(big);
    EXPECT_EQ(ms.Size(), 9 + 100000);

    ms.SetSize(4); // shrinking pulls the position back to the end
    EXPECT_EQ(ms.Position(), 4);
    EXPECT_EQ(ms.View(), "hell");
    EXPECT_THROW(ms.Seek(-5, TSeekOrigin::soEnd), EStreamError);
    EXPECT_EQ(ms.Position(), 4);
    EXPECT_THROW(ms.SetSize(-1), EStreamError);
    ms.Clear();
    EXPECT_EQ(ms.Size(), 0);
    EXPECT_EQ(ms.Position(), 0);
}

TEST(MemoryStream, ReadExactlyPastTheEnd) {
    TMemoryStream ms;
    ms.WriteBuffer("abcde");
    ms.SetPosition(2);
    char buffer[10];
    try {
        ms.ReadExactly(buffer, 10);
        FAIL();
    } catch (const EReadError& e) {
        EXPECT_EQ(e.Message(), "Stream read error");
    }
    EXPECT_EQ(ms.Position(), 5); // where the failing read stopped
    EXPECT_EQ(std::string_view(buffer, 3), "cde");
    ms.SetPosition(1);
    ms.ReadExactly(buffer, 4);
    EXPECT_EQ(std::string_view(buffer, 4), "bcde");
    EXPECT_THROW(ms.ReadBuffer(buffer, -1), EReadError);
}

TEST(MemoryStream, CopyFrom) {
    TMemoryStream source;
    source.WriteBuffer("0123456789");
    source.SetPosition(3);
    TMemoryStream target;
    EXPECT_EQ(target.CopyFrom(source, 4), 4);
    EXPECT_EQ(target.View(), "3456");
    EXPECT_EQ(target.CopyFrom(source, 0), 10); // 0: the whole source from its beginning
    EXPECT_EQ(target.View(), "34560123456789");
    source.SetPosition(8);
    EXPECT_THROW(target.CopyFrom(source, 5), EReadError);
}

class FileStreamTest : public ::testing::Test {
protected:
    test::TempDir dir_;
};

TEST_F(FileStreamTest, CreateOpenAndTruncate) {
    const std::string name = dir_ / "data.bin";
    {
        TFileStream file(name, fmCreate);
        file.WriteBuffer("Привет");
        EXPECT_EQ(file.Size(), 12);
        EXPECT_EQ(file.FileName(), name);
    }
    {
        TFileStream file(name, fmOpenRead | fmShareDenyWrite);
        EXPECT_EQ(ReadAll(file), "Привет");
        EXPECT_THROW(file.WriteBuffer("x"), EWriteError);
    }
    {
        TFileStream file(name, fmOpenReadWrite);
        file.Seek(-2, TSeekOrigin::soEnd);
        file.WriteBuffer("ы!");
    }
    EXPECT_EQ(test::ReadFileBytes(name), "Привеы!");
    {
        TFileStream file(name, fmOpenWrite);
        char c;
        EXPECT_THROW(file.ReadBuffer(&c, 1), EReadError);
        file.SetSize(4); // truncates and moves to the new end
        EXPECT_EQ(file.Position(), 4);
    }
    EXPECT_EQ(test::ReadFileBytes(name), "Пр");
    { TFileStream file(name, fmCreate | fmShareExclusive); }
    EXPECT_EQ(test::ReadFileBytes(name), "");

    TMemoryStream ms;
    ms.WriteBuffer("saved");
    ms.SaveToFile(name);
    TMemoryStream loaded;
    loaded.LoadFromFile(name);
    EXPECT_EQ(loaded.View(), "saved");
}

TEST_F(FileStreamTest, ReadAtKeepsThePosition) {
    const std::string name = dir_ / "rows.bin";
    {
        TFileStream file(name, fmCreate);
        file.WriteBuffer("0123456789");
    }
    TFileStream file(name, fmOpenRead);
    file.SetPosition(2);
    char bytes[8] = {};
    EXPECT_EQ(file.ReadAt(5, bytes, 3), 3);
    EXPECT_EQ(std::string(bytes, 3), "567");
    EXPECT_EQ(file.ReadAt(8, bytes, 8), 2); // short at the end
    EXPECT_EQ(std::string(bytes, 2), "89");
    EXPECT_EQ(file.ReadAt(12, bytes, 4), 0);
    EXPECT_EQ(file.Position(), 2);
    EXPECT_THROW(file.ReadAt(-1, bytes, 1), EStreamError);
    TFileStream writeOnly(name, fmOpenWrite);
    EXPECT_THROW(writeOnly.ReadAt(0, bytes, 1), EReadError);
}

TEST_F(FileStreamTest, OpenFailuresNameFileAndReason) {
    const std::string missing = dir_ / "missing.bin";
    const std::string inMissingFolder = dir_ / "no/such.bin";
    const struct {
        std::string name;
        uint16_t mode;
        std::string message;
    } cases[] = {
        {missing, fmOpenRead, "Cannot open file \"" + missing + "\". No such file or directory"},
        {dir_.Path().string(), fmOpenRead,
         "Cannot open file \"" + dir_.Path().string() + "\". Is a directory"},
        {inMissingFolder, fmCreate,
         "Cannot create file \"" + inMissingFolder + "\". No such file or directory"},
    };
    for (const auto& c : cases) {
        try {
            TFileStream file(c.name, c.mode);
            ADD_FAILURE() << c.name;
        } catch (const EStreamError& e) {
            EXPECT_EQ(e.Message(), c.message);
            EXPECT_STREQ(e.ClassName(), c.mode == fmCreate ? "EFCreateError" : "EFOpenError");
        }
    }
    EXPECT_THROW(TMemoryStream().LoadFromFile(missing), EFOpenError);
}

TEST_F(FileStreamTest, SeeksBeyondFourGiB) {
    constexpr int64_t kFourGiB = int64_t(1) << 32;
    const std::string name = dir_ / "sparse.bin";
    TFileStream file(name, fmCreate);
    file.SetSize(kFourGiB + 100); // sparse: nothing is written
    EXPECT_EQ(file.Size(), kFourGiB + 100);
    EXPECT_EQ(file.Seek(kFourGiB + 10, TSeekOrigin::soBeginning), kFourGiB + 10);
    file.WriteBuffer("far");
    EXPECT_EQ(file.Position(), kFourGiB + 13);
    EXPECT_EQ(file.Seek(-90, TSeekOrigin::soEnd), kFourGiB + 10);
    char buffer[3];
    file.ReadExactly(buffer, 3);
    EXPECT_EQ(std::string_view(buffer, 3), "far");
    EXPECT_THROW(file.Seek(-1, TSeekOrigin::soBeginning), EStreamError);
}

} // namespace
} // namespace korvo

// The buffered stream against a spy that records every transfer of the
// underlying stream; the temporary file stream; the read-only memory stream.
#include "base/AClassesStreams.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <numeric>

#include "platform/Exceptions.h"
#include "support/TestSupport.h"

namespace korvo {
namespace {

// A memory stream that records the sizes of its reads and writes and can be
// made to fail a write after a number of bytes.
class SpyStream : public TMemoryStream {
public:
    std::vector<int64_t> reads, writes;
    int64_t failAfter = -1; // bytes a write may still take before it fails

    int64_t Read(void* buffer, int64_t count) override {
        // The size asked for is recorded, not the number of bytes delivered, so the list shows how
        // the buffer divides its requests.
        reads.push_back(count);
        return TMemoryStream::Read(buffer, count);
    }
    int64_t Write(const void* buffer, int64_t count) override {
        writes.push_back(count);
        if (failAfter >= 0) {
            // The part that still fits is stored before the exception, as on a disk that fills up.
            // With failAfter 15 and a write of 40, 15 bytes arrive, the allowance drops to 0 and
            // EWriteError follows.
            const int64_t n = std::min(count, failAfter);
            TMemoryStream::Write(buffer, n);
            failAfter -= n;
            if (n < count) throw EWriteError("disk full");
        }
        return TMemoryStream::Write(buffer, count);
    }
};

// The bytes repeat only after 251 positions, which doesn't divide the block sizes used here, so a
// block that is shifted, lost or written twice shows up in a comparison. Different seeds give
// different contents.
std::string Pattern(size_t size, int seed = 0) {
    std::string bytes(size, '\0');
    for (size_t i = 0; i < size; ++i)
        bytes[i] = char((i * 7 + size_t(seed)) % 251);
    return bytes;
}

// 25 writes of 1000 bytes pass through a buffer of 10240. Two full blocks make 20480 bytes, and
// the remaining 4520 stay in the buffer until Flush or the destructor writes them.
TEST(BufferedStream, WritesFullBlocksThenTheRestAtFlush) {
    const std::string data = Pattern(25000);
    // Both ways of finishing must leave the same three writes. In the pass with an explicit Flush
    // this also shows that the destructor adds no further write.
    for (const bool byDestructor : {false, true}) {
        SpyStream spy;
        {
            TBufferedStream buffered(spy, 10240);
            for (size_t done = 0; done < data.size(); done += 1000)
                buffered.WriteBuffer(data.data() + done, 1000);
            EXPECT_EQ(spy.writes, (std::vector<int64_t>{10240, 10240}));
            EXPECT_EQ(buffered.Size(), 25000); // the buffered bytes count
            EXPECT_EQ(buffered.Position(), 25000);
            if (!byDestructor) buffered.Flush();
        }
        EXPECT_EQ(spy.writes, (std::vector<int64_t>{10240, 10240, 4520}));
        EXPECT_EQ(spy.View(), data);
        EXPECT_EQ(spy.Position(), 25000);
    }
}

// The 100 bytes exceed the 64-byte buffer, so some are still waiting when the read begins. They
// must reach the stream first, and reading then continues at offset 100, not where the last write
// to the stream happened to end.
TEST(BufferedStream, ReadAfterWriteContinuesAtTheLogicalPosition) {
    SpyStream spy;
    const std::string before = Pattern(300, 1);
    spy.WriteBuffer(before);
    spy.SetPosition(0);
    TBufferedStream buffered(spy, 64);
    const std::string head(100, 'w');
    buffered.WriteBuffer(head);
    char next[10];
    buffered.ReadBuffer(next, sizeof next);
    EXPECT_EQ(std::string(next, sizeof next), before.substr(100, 10));
    EXPECT_EQ(spy.View().substr(0, 100), head);
    EXPECT_EQ(buffered.Position(), 110);
}

// The first read of 10 bytes fetches a whole buffer, offsets 0 to 99. Seeking to 50, reading 10
// and going back 60 ends at 0, still inside the buffer, so the spy sees no second read.
TEST(BufferedStream, SeeksInsideTheBufferDoNotTouchTheStream) {
    SpyStream spy;
    const std::string data = Pattern(1000, 2);
    spy.WriteBuffer(data);
    spy.SetPosition(0);
    TBufferedStream buffered(spy, 100);
    char bytes[10];
    buffered.ReadBuffer(bytes, 10);
    EXPECT_EQ(spy.reads.size(), 1u);

    buffered.Seek(50, TSeekOrigin::soBeginning); // inside 0..99
    buffered.ReadBuffer(bytes, 10);
    EXPECT_EQ(std::string(bytes, 10), data.substr(50, 10));
    buffered.Seek(-60, TSeekOrigin::soCurrent);
    buffered.ReadBuffer(bytes, 10);
    EXPECT_EQ(std::string(bytes, 10), data.substr(0, 10));
    EXPECT_EQ(spy.reads.size(), 1u);

    EXPECT_EQ(buffered.Seek(-5, TSeekOrigin::soEnd), 995); // outside: refill from there
    buffered.ReadBuffer(bytes, 5);
    EXPECT_EQ(std::string(bytes, 5), data.substr(995));
    EXPECT_EQ(spy.reads.size(), 2u);
    EXPECT_EQ(buffered.Read(bytes, 5), 0);

    // A seek before the start raises and leaves the position where it was, at the end of the data.
    EXPECT_THROW(buffered.Seek(-1, TSeekOrigin::soBeginning), EStreamError);
    EXPECT_EQ(buffered.Position(), 1000);
}

// From position 10 only 990 of the 1000 bytes remain. One call must gather them across many
// 64-byte buffers and return the shorter count instead of raising.
TEST(BufferedStream, ReadsLongerThanTheBuffer) {
    SpyStream spy;
    const std::string data = Pattern(1000, 3);
    spy.WriteBuffer(data);
    spy.SetPosition(10);
    TBufferedStream buffered(spy, 64); // starts at the stream's position
    std::string read(2000, '\0');
    EXPECT_EQ(buffered.Read(read.data(), 2000), 990);
    EXPECT_EQ(read.substr(0, 990), data.substr(10));
}

TEST(BufferedStream, WriteModeSeeksAndSizes) {
    SpyStream spy;
    spy.WriteBuffer(Pattern(500));
    spy.SetPosition(0);
    // Filling the spy was itself recorded as a write; it is cleared so that later checks see only
    // what the buffered stream does.
    spy.writes.clear();
    TBufferedStream buffered(spy, 64);
    buffered.WriteBuffer("abc", 3);
    EXPECT_EQ(buffered.Size(), 500); // overwriting inside: the size stays
    EXPECT_EQ(buffered.Seek(0, TSeekOrigin::soCurrent), 3);
    EXPECT_TRUE(spy.writes.empty()); // a position query flushes nothing
    // Unlike the position query, a real move out of the buffered range writes "abc" to the stream
    // first.
    EXPECT_EQ(buffered.Seek(0, TSeekOrigin::soEnd), 500);
    EXPECT_EQ(spy.View().substr(0, 3), "abc");
    // The three bytes now extend the stream from 500, so Size counts them while they are still in
    // the buffer.
    buffered.WriteBuffer("xyz", 3);
    EXPECT_EQ(buffered.Size(), 503);
    buffered.SetSize(100);
    EXPECT_EQ(spy.Size(), 100);
    EXPECT_EQ(buffered.Position(), spy.Position());
    EXPECT_EQ(buffered.CurrentMode(), TBufferedStream::bmWrite);
}

// Only 15 of the 40 bytes arrive before the exception. The second Flush has to begin again at the
// block's own start position; appending after the 15 would duplicate them, and the view would no
// longer equal the data.
TEST(BufferedStream, FailedFlushKeepsTheBytesAndCanBeRepeated) {
    SpyStream spy;
    TBufferedStream buffered(spy, 64);
    const std::string data = Pattern(40);
    buffered.WriteBuffer(data);
    spy.failAfter = 15; // half a flush reaches the stream
    EXPECT_THROW(buffered.Flush(), EWriteError);
    spy.failAfter = -1;
    buffered.Flush();
    EXPECT_EQ(spy.View(), data);
    EXPECT_EQ(buffered.Position(), 40);
}

// Kept outside the test because RecordFlushError receives nothing but the message and needs
// somewhere to put it.
std::vector<std::string> flushErrors;
void RecordFlushError(const std::string& message) {
    flushErrors.push_back(message);
}

// An exception leaving a destructor would end the program, so the failure goes to the handler
// instead. The three bytes fit in the buffer, so the failing write happens only in the destructor.
// The spy is declared first and therefore still exists at that moment.
TEST(BufferedStream, DestructorReportsAFailedFlushInsteadOfRaising) {
    flushErrors.clear();
    TBufferedStream::SetFlushErrorHandler(&RecordFlushError);
    {
        SpyStream spy;
        spy.failAfter = 0;
        TBufferedStream buffered(spy, 64);
        buffered.WriteBuffer("abc", 3);
    }
    // The handler is shared by all buffered streams and would otherwise stay set for the tests
    // that follow.
    TBufferedStream::SetFlushErrorHandler(nullptr);
    EXPECT_EQ(flushErrors, (std::vector<std::string>{"disk full"}));
}

TEST(BufferedStream, OwnsItsStreamWhenGivenOne) {
    test::TempDir dir;
    const std::string name = dir / "owned.bin";
    {
        // With a unique_ptr the buffered stream takes ownership: its destructor writes the five
        // waiting bytes and then closes the file. The constructor taking a reference leaves the
        // stream to the caller.
        TBufferedStream buffered(std::make_unique<TFileStream>(name, fmCreate), 10240);
        buffered.WriteBuffer(std::string_view("hello"));
    }
    EXPECT_EQ(test::ReadFileBytes(name), "hello"); // written and closed
    TMemoryStream memory;
    EXPECT_THROW(TBufferedStream(memory, 0), ERangeError);
    EXPECT_THROW(TBufferedStream(memory, -1), ERangeError);
}

TEST(TempFileStream, PrivateExclusiveAndGoneOnClose) {
    test::TempDir dir;
    const std::string name = dir / "work.tmp";
    {
        TTempFileStream temp(name);
        temp.WriteBuffer(std::string_view("data"));
        temp.SetPosition(0);
        char read[4];
        temp.ReadBuffer(read, 4);
        EXPECT_EQ(std::string(read, 4), "data");
        struct stat st {};
        ASSERT_EQ(::stat(name.c_str(), &st), 0);
        // The mask removes the file type bits, leaving the permissions: read and write for the
        // owner, nothing for others.
        EXPECT_EQ(st.st_mode & 0777, 0600u);
        EXPECT_THROW(TTempFileStream again(name), EOSError); // never opens an existing file
    }
    EXPECT_FALSE(std::filesystem::exists(name));

    // A link at the chosen name counts as an existing file, even though it points elsewhere.
    // Creation is refused, and the target keeps its contents.
    const std::string target = dir / "target";
    test::WriteFileBytes(target, "keep");
    const std::string link = dir / "link.tmp";
    std::filesystem::create_symlink(target, link);
    EXPECT_THROW(TTempFileStream viaLink(link), EOSError);
    EXPECT_EQ(test::ReadFileBytes(target), "keep");
    EXPECT_THROW(TTempFileStream missing(dir / "no/such/folder.tmp"), EOSError);
}

// After reading 4 of 10 bytes, a seek to 2 before the end gives position 8, and a request for 4
// returns the 2 that are left. Write reports 0 bytes instead of raising. A position past the end
// is allowed and reads nothing, but a negative one raises.
TEST(ReadMemoryStream, ReadsAndSeeksWithoutWriting) {
    const char block[] = "0123456789";
    TReadMemoryStream stream(block, 10);
    char read[4];
    EXPECT_EQ(stream.Read(read, 4), 4);
    EXPECT_EQ(std::string(read, 4), "0123");
    EXPECT_EQ(stream.Seek(-2, TSeekOrigin::soEnd), 8);
    EXPECT_EQ(stream.Read(read, 4), 2);
    EXPECT_EQ(stream.Write("x", 1), 0);
    EXPECT_EQ(stream.Size(), 10);
    EXPECT_EQ(stream.Seek(20, TSeekOrigin::soBeginning), 20);
    EXPECT_EQ(stream.Read(read, 4), 0);
    EXPECT_THROW(stream.Seek(-1, TSeekOrigin::soBeginning), EStreamError);
    EXPECT_THROW(TReadMemoryStream(block, -1), ERangeError);
    EXPECT_EQ(block[0], '0');
}

} // namespace
} // namespace korvo

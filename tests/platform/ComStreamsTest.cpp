// Task memory freed across the interface, the stream on memory (growth, seek
// past the end, reads at the end, clones, copies, refused positions) and the
// 32-bit window handles.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <limits>
#include <string>

#include "platform/ComStreams.h"
#include "platform/WindowHandles.h"

namespace korvo {
namespace {

std::string ReadAll(IStream& stream) {
    EXPECT_EQ(stream.Seek(0, STREAM_SEEK_SET, nullptr), S_OK);
    std::string text(64, '\0');
    uint32_t read = 0;
    EXPECT_EQ(stream.Read(text.data(), uint32_t(text.size()), &read), S_OK);
    text.resize(read);
    return text;
}

TEST(ComStreamsTest, TaskMemoryIsTheCAllocator) {
    // A block of one side freed by the other: both are the C allocator.
    char* block = static_cast<char*>(CoTaskMemAlloc(4));
    ASSERT_NE(block, nullptr);
    std::memcpy(block, "abc", 4);
    std::free(block);
    void* cBlock = std::malloc(8);
    CoTaskMemFree(cBlock);
    CoTaskMemFree(nullptr);
}

TEST(ComStreamsTest, WritesGrowAndSeeksPassTheEnd) {
    const ComPtr<IStream> stream = CreateStreamOnMemory();
    uint32_t written = 0;
    ASSERT_EQ(stream->Write("abc", 3, &written), S_OK);
    EXPECT_EQ(written, 3u);
    uint64_t position = 0;
    // Past the end: a write there fills the gap with zeros.
    ASSERT_EQ(stream->Seek(2, STREAM_SEEK_END, &position), S_OK);
    EXPECT_EQ(position, 5u);
    ASSERT_EQ(stream->Write("z", 1, nullptr), S_OK);
    EXPECT_EQ(ReadAll(*stream), std::string("abc\0\0z", 6));
    STATSTG stat;
    ASSERT_EQ(stream->Stat(&stat, 0), S_OK);
    EXPECT_EQ(stat.Size, 6u);
    EXPECT_EQ(stat.Type, STGTY_STREAM);

    // A read at the end gives nothing and still succeeds.
    char byte = 'x';
    uint32_t read = 7;
    EXPECT_EQ(stream->Read(&byte, 1, &read), S_OK);
    EXPECT_EQ(read, 0u);
    EXPECT_EQ(byte, 'x');

    // Positions before 0, beyond the signed range, or of an unknown origin are refused.
    EXPECT_EQ(stream->Seek(-7, STREAM_SEEK_CUR, &position), STG_E_INVALIDFUNCTION);
    EXPECT_EQ(stream->Seek(std::numeric_limits<int64_t>::max(), STREAM_SEEK_END, nullptr), STG_E_INVALIDFUNCTION);
    EXPECT_EQ(stream->Seek(0, 3, nullptr), STG_E_INVALIDFUNCTION);
    EXPECT_EQ(stream->Seek(0, STREAM_SEEK_CUR, &position), S_OK);
    EXPECT_EQ(position, 6u);

    ASSERT_EQ(stream->SetSize(2), S_OK);
    EXPECT_EQ(ReadAll(*stream), "ab");
    EXPECT_EQ(stream->LockRegion(0, 1, 0), STG_E_INVALIDFUNCTION);
    EXPECT_EQ(stream->Read(nullptr, 1, nullptr), STG_E_INVALIDPOINTER);
}

TEST(ComStreamsTest, ClonesShareTheBytesAndKeepTheirPositions) {
    const ComPtr<IStream> stream = CreateStreamOnMemory();
    ASSERT_EQ(stream->Write("hello", 5, nullptr), S_OK);
    ComPtr<IStream> clone;
    ASSERT_EQ(stream->Clone(clone.Put()), S_OK);
    uint64_t position = 0;
    ASSERT_EQ(clone->Seek(0, STREAM_SEEK_CUR, &position), S_OK);
    EXPECT_EQ(position, 5u);
    ASSERT_EQ(clone->Write("!", 1, nullptr), S_OK);
    EXPECT_EQ(ReadAll(*stream), "hello!");

    const ComPtr<IStream> target = CreateStreamOnMemory();
    ASSERT_EQ(stream->Seek(1, STREAM_SEEK_SET, nullptr), S_OK);
    uint64_t read = 0;
    uint64_t written = 0;
    ASSERT_EQ(stream->CopyTo(target.Get(), 3, &read, &written), S_OK);
    EXPECT_EQ(read, 3u);
    EXPECT_EQ(written, 3u);
    EXPECT_EQ(ReadAll(*target), "ell");
    void* sequential = nullptr;
    ASSERT_EQ(stream->QueryInterface(IID_ISequentialStream, &sequential), S_OK);
    static_cast<ISequentialStream*>(sequential)->Release();
}

TEST(WindowHandlesTest, WiderIdsGetTableNumbers) {
    // Ids below the table are their own handles.
    EXPECT_EQ(WindowHandle32(0), 0u);
    EXPECT_EQ(WindowHandle32(0x1A00007), 0x1A00007u);
    EXPECT_EQ(NativeWindowId(0x1A00007), 0x1A00007u);
    // Wider ids get table numbers, the same each time, and come back.
    const uint64_t wide = 0x7F12'3456'7890ull;
    const HWND32 handle = WindowHandle32(wide);
    EXPECT_GE(handle, kWindowHandleTableBase);
    EXPECT_EQ(WindowHandle32(wide), handle);
    EXPECT_EQ(NativeWindowId(handle), wide);
    EXPECT_NE(WindowHandle32(wide + 1), handle);
    EXPECT_EQ(NativeWindowId(0xFFFFFFFFu), 0u);
}

} // namespace
} // namespace korvo

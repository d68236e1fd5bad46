// AClasses streams: a buffered stream over any other stream, a temporary file
// stream whose file goes when it closes, and a read-only stream over a block
// of memory it does not own. Each belongs to one thread at a time.
#pragma once

#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "platform/Streams.h"

namespace korvo {

// Reads and writes another stream through a buffer of BufferSize bytes,
// switching between reading and writing on demand (every switch flushes).
//
// Invariants. Reading: the buffer holds the dataSize bytes of the underlying
// stream from bufferStreamPos, and when it is not empty the logical position
// is bufferStreamPos + cursor; the underlying stream's own position is not
// relied upon (every fill and flush sets it). Writing: the buffer holds
// dataSize bytes not yet written, which belong at position - dataSize; the
// cursor is at their end.
//
// Errors of the underlying stream pass through unchanged; a failing flush
// keeps the buffered bytes. The destructor flushes and swallows a failure
// (reported through the flush-error handler, if one is set).
class TBufferedStream : public TStream {
public:
    enum Mode : uint8_t { bmRead = 0, bmWrite = 1 };

    // Over a stream that the caller keeps. A buffer size below 1 raises ERangeError.
    TBufferedStream(TStream& stream, int32_t bufferSize);
    // Over a stream that this one owns and frees.
    TBufferedStream(std::unique_ptr<TStream> stream, int32_t bufferSize);
    ~TBufferedStream() override;

    int64_t Read(void* buffer, int64_t count) override;
    // Always takes all count bytes (flushing whenever the buffer fills).
    int64_t Write(const void* buffer, int64_t count) override;
    int64_t Seek(int64_t offset, TSeekOrigin origin) override;
    // Reading: the underlying size; writing: that size or the logical
    // position, whichever is larger (buffered bytes count).
    int64_t Size() override;
    bool SizeKnown() override { return stream_->SizeKnown(); }
    // Flushes, sizes the underlying stream and takes its position; the mode stays.
    void SetSize(int64_t size) override;

    // Reading: places the underlying stream at the logical position; writing:
    // writes the buffered bytes and takes the underlying position. Empties the buffer.
    void Flush();
    void SetMode(Mode mode);
    Mode CurrentMode() const noexcept { return mode_; }
    int32_t BufferSize() const noexcept { return static_cast<int32_t>(buffer_.size()); }
    TStream& Stream() const noexcept { return *stream_; }

    // Called with the message of a flush that failed in the destructor.
    using TFlushErrorHandler = void (*)(const std::string& message);
    static void SetFlushErrorHandler(TFlushErrorHandler handler) noexcept;

private:
    void FillBuffer();

    TStream* stream_;
    std::unique_ptr<TStream> owned_;
    int64_t position_ = 0;
    std::vector<uint8_t> buffer_;
    int64_t bufferStreamPos_ = 0;
    int32_t cursor_ = 0;
    int32_t dataSize_ = 0;
    Mode mode_ = bmRead;
};

// A new file opened for reading and writing, removed when the stream closes.
// The file is created exclusively (O_CREAT|O_EXCL|O_NOFOLLOW, mode 0600): an
// existing file or link of that name raises EOSError, as does any other
// failure to create it. The share mode is accepted and ignored.
class TTempFileStream : public THandleStream {
public:
    TTempFileStream(const std::string& fileName, int shareMode = 0);
    ~TTempFileStream() override;

    const std::string& FileName() const noexcept { return fileName_; }

private:
    std::string fileName_;
};

// Reads and seeks a block of memory owned by someone else, who keeps it alive
// and unchanged while the stream exists. Writes write nothing.
class TReadMemoryStream : public TStream {
public:
    // A negative size raises ERangeError.
    TReadMemoryStream(const void* memory, int32_t size);

    int64_t Read(void* buffer, int64_t count) override;
    int64_t Write(const void* buffer, int64_t count) override;
    // Positions before 0 raise EStreamError; beyond the end reads give nothing.
    int64_t Seek(int64_t offset, TSeekOrigin origin) override;
    int64_t Size() override { return size_; }

    const void* Memory() const noexcept { return memory_; }
    // The bytes between the position and the end (0 when beyond it).
    int64_t Left() const noexcept { return position_ < size_ ? size_ - position_ : 0; }
    // The next count bytes in place, the position moved past them. Fewer
    // left raise the read error of ReadBuffer, the position then at the end.
    const uint8_t* Take(int64_t count) {
        if (count < 0 || count > Left()) TakeFailed();
        const uint8_t* at = memory_ + position_;
        position_ += count;
        return at;
    }

private:
    [[noreturn]] void TakeFailed();

    const uint8_t* memory_;
    int64_t size_;
    int64_t position_ = 0;
};

// A TReadMemoryStream over a block whose owner it shares: readers that keep
// part of the block (a contour's packed form) may keep a share of it
// instead of a copy.
class TSharedMemoryStream : public TReadMemoryStream {
public:
    TSharedMemoryStream(std::shared_ptr<const uint8_t[]> block, int32_t size)
        : TReadMemoryStream(block.get(), size), block_(std::move(block)) {}

    // The block from offset on, sharing its owner.
    std::shared_ptr<const uint8_t[]> ShareFrom(int64_t offset) const {
        return {block_, block_.get() + offset};
    }

private:
    std::shared_ptr<const uint8_t[]> block_;
};

// Exact reads for the readers of stored forms that take any stream: inline,
// and without the stream's virtual calls, for a stream over memory.
inline void ReadExact(TStream& stream, void* buffer, int64_t count) {
    stream.ReadBuffer(buffer, count);
}
inline void ReadExact(TReadMemoryStream& stream, void* buffer, int64_t count) {
    const uint8_t* bytes = stream.Take(count);
    if (count > 0) std::memcpy(buffer, bytes, size_t(count));
}
inline int64_t StreamBytesLeft(TReadMemoryStream& stream) noexcept {
    return stream.Left();
}
// A value stored raw (little-endian, as the machine holds it).
template <class T, class Stream> T ReadRaw(Stream& stream) {
    T value;
    ReadExact(stream, &value, sizeof value);
    return value;
}

} // namespace korvo

// The buffered stream, the temporary file stream and the read-only memory stream.
#include "base/AClassesStreams.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>

#include "platform/Exceptions.h"

namespace korvo {
namespace {

void PrintFlushError(const std::string& message) {
    std::fprintf(stderr, "TBufferedStream: flush failed: %s\n", message.c_str());
}

// Destructors on different threads may load this while another thread replaces it, hence the
// atomic. It never holds null, as SetFlushErrorHandler stores PrintFlushError in place of one.
std::atomic<TBufferedStream::TFlushErrorHandler> flushErrorHandler{&PrintFlushError};

// Runs in the constructor's initializer list, so a negative size is refused before its conversion
// to size_t could ask for a huge vector.
int32_t CheckedBufferSize(int32_t bufferSize) {
    if (bufferSize < 1) throw ERangeError("Range check error");
    return bufferSize;
}

// The position origin + offset, refusing overflow and positions before 0.
int64_t SeekTarget(int64_t base, int64_t offset) {
    int64_t target = 0;
    // The checked addition matters because signed overflow is undefined in C++. Base 10 with
    // offset -11 gives -1 and raises as well.
    if (__builtin_add_overflow(base, offset, &target) || target < 0) throw EStreamError("Stream seek error");
    return target;
}

} // namespace

// ---- TBufferedStream

TBufferedStream::TBufferedStream(TStream& stream, int32_t bufferSize)
    : stream_(&stream), position_(stream.Position()), buffer_(size_t(CheckedBufferSize(bufferSize)), 0) {}

TBufferedStream::TBufferedStream(std::unique_ptr<TStream> stream, int32_t bufferSize)
    : TBufferedStream(*stream, bufferSize) {
    // Ownership moves only after the delegated constructor has used the object; if that
    // constructor throws, the parameter still frees the stream.
    owned_ = std::move(stream);
}

TBufferedStream::~TBufferedStream() {
    try {
        // An exception must not leave a destructor, so it is caught here. owned_ is destroyed
        // after this body, so the stream is still there to write to.
        Flush();
    } catch (const std::exception& e) {
        if (const TFlushErrorHandler handler = flushErrorHandler.load()) handler(e.what());
    }
}

void TBufferedStream::SetFlushErrorHandler(TFlushErrorHandler handler) noexcept {
    flushErrorHandler.store(handler ? handler : &PrintFlushError);
}

// The buffered bytes are written at the place they belong, so a flush that
// failed half-way can be repeated.
void TBufferedStream::Flush() {
    if (mode_ == bmRead) {
        // Filling the buffer may have read the underlying stream ahead of the logical position.
        stream_->SetPosition(position_);
    } else if (dataSize_ > 0) {
        stream_->SetPosition(position_ - dataSize_);
        stream_->WriteBuffer(buffer_.data(), dataSize_);
        position_ = stream_->Position();
    }
    // Reached only when nothing above threw, so a failed write keeps both the bytes and their
    // count.
    cursor_ = 0;
    dataSize_ = 0;
}

void TBufferedStream::SetMode(Mode mode) {
    if (mode_ == mode) return;
    Flush();
    mode_ = mode;
    // After the flush the underlying position is the logical one, from which the new mode carries
    // on.
    position_ = stream_->Position();
}

void TBufferedStream::FillBuffer() {
    stream_->SetPosition(position_);
    bufferStreamPos_ = position_;
    cursor_ = 0;
    // Emptied before the read, so that if Read throws, no old bytes pass for data at the new
    // position.
    dataSize_ = 0;
    dataSize_ = static_cast<int32_t>(stream_->Read(buffer_.data(), BufferSize()));
}

int64_t TBufferedStream::Read(void* buffer, int64_t count) {
    SetMode(bmRead);
    auto* out = static_cast<uint8_t*>(buffer);
    int64_t done = 0;
    while (done < count) {
        // Copies what the buffer still holds and returns 0 when it is used up. With a 4-byte
        // buffer over 6 bytes, Read of 10 copies 4, then 2, then finds an empty refill and returns
        // 6.
        auto copy = [&] {
            const int64_t n = std::min<int64_t>(count - done, dataSize_ - cursor_);
            std::memcpy(out + done, buffer_.data() + cursor_, size_t(n));
            cursor_ += int32_t(n);
            position_ += n;
            done += n;
            return n;
        };
        if (copy() > 0) continue;
        FillBuffer();
        if (copy() == 0) break;
    }
    return done;
}

int64_t TBufferedStream::Write(const void* buffer, int64_t count) {
    SetMode(bmWrite);
    const auto* in = static_cast<const uint8_t*>(buffer);
    for (int64_t done = 0; done < count;) {
        // With 3 of 4 bytes buffered, writing 6 takes 1 and flushes, takes 4 and flushes, then
        // leaves 1 buffered. After a failed flush n is 0 and the full buffer is flushed again
        // first.
        const int64_t n = std::min<int64_t>(count - done, BufferSize() - cursor_);
        std::memcpy(buffer_.data() + cursor_, in + done, size_t(n));
        cursor_ += int32_t(n);
        dataSize_ += int32_t(n);
        position_ += n;
        done += n;
        if (dataSize_ == BufferSize()) Flush();
    }
    return std::max<int64_t>(count, 0);
}

int64_t TBufferedStream::Seek(int64_t offset, TSeekOrigin origin) {
    if (mode_ == bmWrite) {
        // Asking for the position costs no flush.
        if (origin == TSeekOrigin::soCurrent && offset == 0) return position_;
        Flush();
        position_ = stream_->Seek(offset, origin);
        return position_;
    }
    int64_t target = 0;
    switch (origin) {
    case TSeekOrigin::soBeginning:
        target = SeekTarget(0, offset);
        break;
    case TSeekOrigin::soCurrent:
        target = SeekTarget(position_, offset);
        break;
    case TSeekOrigin::soEnd:
        // This moves the underlying stream, which is harmless while reading because FillBuffer and
        // Flush set its position.
        target = stream_->Seek(offset, TSeekOrigin::soEnd);
        break;
    }
    if (target == position_) return position_;
    position_ = target;
    // With 50 bytes buffered from 100, a seek to 120 only sets the cursor to 20, while 150 empties
    // the buffer.
    if (target >= bufferStreamPos_ && target < bufferStreamPos_ + dataSize_)
        cursor_ = int32_t(target - bufferStreamPos_);
    else
        Flush();
    return position_;
}

int64_t TBufferedStream::Size() {
    const int64_t size = stream_->Size();
    return mode_ == bmWrite ? std::max(size, position_) : size;
}

void TBufferedStream::SetSize(int64_t size) {
    // Pending bytes must land before the resize, and bytes read earlier may no longer match the
    // stream after it.
    Flush();
    stream_->SetSize(size);
    position_ = stream_->Position();
}

// ---- TTempFileStream

TTempFileStream::TTempFileStream(const std::string& fileName, int /*shareMode*/)
    : THandleStream(-1), fileName_(fileName) {
    // c_str() would end at the embedded zero and a file of a shorter name would be created.
    if (fileName.find('\0') != std::string::npos) RaiseLastOSError(EINVAL);
    do
        fd_ = ::open(fileName.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    while (fd_ < 0 && errno == EINTR);
    if (fd_ < 0) RaiseLastOSError();
}

TTempFileStream::~TTempFileStream() {
    if (fd_ < 0) return;
    ::close(fd_);
    ::unlink(fileName_.c_str());
}

// ---- TReadMemoryStream

TReadMemoryStream::TReadMemoryStream(const void* memory, int32_t size)
    : memory_(static_cast<const uint8_t*>(memory)), size_(size) {
    if (size < 0 || (size > 0 && !memory)) throw ERangeError("Range check error");
}

int64_t TReadMemoryStream::Read(void* buffer, int64_t count) {
    // A seek may leave the position beyond the end, which would make the remainder below negative.
    if (count <= 0 || position_ >= size_) return 0;
    const int64_t n = std::min(count, size_ - position_);
    std::memcpy(buffer, memory_ + position_, size_t(n));
    position_ += n;
    return n;
}

void TReadMemoryStream::TakeFailed() {
    // A position already beyond the end stays there: with size 10, a failed Take moves 8 to 10 but
    // leaves 15.
    position_ = std::max(position_, size_);
    throw EReadError("Stream read error");
}

int64_t TReadMemoryStream::Write(const void*, int64_t) {
    return 0;
}

int64_t TReadMemoryStream::Seek(int64_t offset, TSeekOrigin origin) {
    const int64_t bases[] = {0, position_, size_}; // by TSeekOrigin
    // SeekTarget throws before the assignment, so a refused seek leaves the position unchanged.
    // With size 10, offset -3 from the end gives 7.
    position_ = SeekTarget(bases[int(origin)], offset);
    return position_;
}

} // namespace korvo

// Byte streams: exact transfers on the abstract stream, the memory stream and
// the file stream over a POSIX descriptor with 64-bit offsets.
#include "platform/Streams.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <limits>

#include "platform/Exceptions.h"

namespace korvo {
namespace {

static_assert(sizeof(off_t) == 8, "file offsets must be 64-bit");

constexpr const char* kReadError = "Stream read error";
constexpr const char* kWriteError = "Stream write error";
constexpr const char* kSeekError = "Stream seek error";
constexpr const char* kSizeError = "Stream size error";

// The largest single read or write handed to the system, and the copy buffer.
constexpr int64_t kMaxTransfer = int64_t(1) << 30;
constexpr int64_t kCopyBuffer = int64_t(1) << 16;

std::string OpenFailure(const char* what, const std::string& fileName, int error) {
    char buffer[256];
    // GNU strerror_r returns the text, which may or may not be the buffer.
    const char* reason = strerror_r(error, buffer, sizeof buffer);
    return std::string(what) + " \"" + fileName + "\". " + reason;
}

int64_t SeekBase(TSeekOrigin origin, int64_t position, int64_t size) {
    switch (origin) {
    case TSeekOrigin::soBeginning:
        return 0;
    case TSeekOrigin::soCurrent:
        return position;
    case TSeekOrigin::soEnd:
        return size;
    }
    throw EStreamError(kSeekError);
}

} // namespace

// ---- TStream ----

int64_t TStream::Size() {
    const int64_t position = Seek(0, TSeekOrigin::soCurrent);
    const int64_t size = Seek(0, TSeekOrigin::soEnd);
    Seek(position, TSeekOrigin::soBeginning);
    return size;
}

void TStream::SetSize(int64_t) {
    throw EStreamError(kSizeError);
}

void TStream::ReadBuffer(void* buffer, int64_t count) {
    int64_t done = 0;
    while (done < count) {
        const int64_t n = Read(static_cast<uint8_t*>(buffer) + done, count - done);
        if (n <= 0) break;
        done += n;
    }
    if (done != count) throw EReadError(kReadError);
}

void TStream::WriteBuffer(const void* buffer, int64_t count) {
    int64_t done = 0;
    while (done < count) {
        const int64_t n = Write(static_cast<const uint8_t*>(buffer) + done, count - done);
        if (n <= 0) break;
        done += n;
    }
    if (done != count) throw EWriteError(kWriteError);
}

int64_t TStream::CopyFrom(TStream& source, int64_t count) {
    if (count == 0) {
        source.SetPosition(0);
        count = source.Size();
    }
    if (count < 0) throw EReadError(kReadError);
    std::vector<uint8_t> buffer(static_cast<size_t>(std::min(count, kCopyBuffer)));
    for (int64_t left = count; left > 0;) {
        const int64_t n = std::min(left, static_cast<int64_t>(buffer.size()));
        source.ReadBuffer(buffer.data(), n);
        WriteBuffer(buffer.data(), n);
        left -= n;
    }
    return count;
}

// ---- TMemoryStream ----
// Invariant: 0 <= position_; the position may lie beyond the end, where reads
// return nothing and a write first fills the gap with zeros.

int64_t TMemoryStream::Read(void* buffer, int64_t count) {
    const int64_t size = Size();
    if (count <= 0 || position_ >= size) return 0;
    const int64_t n = std::min(count, size - position_);
    std::memcpy(buffer, data_.data() + position_, static_cast<size_t>(n));
    position_ += n;
    return n;
}

int64_t TMemoryStream::Write(const void* buffer, int64_t count) {
    if (count <= 0) return 0;
    if (count > std::numeric_limits<int64_t>::max() - position_) throw EWriteError(kWriteError);
    const int64_t end = position_ + count;
    if (end > Size()) data_.resize(static_cast<size_t>(end));
    std::memcpy(data_.data() + position_, buffer, static_cast<size_t>(count));
    position_ = end;
    return count;
}

int64_t TMemoryStream::Seek(int64_t offset, TSeekOrigin origin) {
    int64_t position = 0;
    if (__builtin_add_overflow(SeekBase(origin, position_, Size()), offset, &position) || position < 0) {
        throw EStreamError(kSeekError);
    }
    position_ = position;
    return position_;
}

void TMemoryStream::SetSize(int64_t size) {
    if (size < 0) throw EStreamError(kSizeError);
    data_.resize(static_cast<size_t>(size));
    position_ = std::min(position_, size);
}

void TMemoryStream::Clear() {
    std::vector<uint8_t>().swap(data_);
    position_ = 0;
}

void TMemoryStream::LoadFromStream(TStream& source) {
    source.SetPosition(0);
    const int64_t count = source.Size();
    std::vector<uint8_t> data(static_cast<size_t>(count));
    source.ReadBuffer(data.data(), count);
    data_.swap(data);
    position_ = std::min(position_, count);
}

void TMemoryStream::SaveToStream(TStream& target) const {
    target.WriteBuffer(data_.data(), static_cast<int64_t>(data_.size()));
}

void TMemoryStream::LoadFromFile(const std::string& fileName) {
    TFileStream file(fileName, fmOpenRead | fmShareDenyWrite);
    LoadFromStream(file);
}

void TMemoryStream::SaveToFile(const std::string& fileName) const {
    TFileStream file(fileName, fmCreate);
    SaveToStream(file);
}

// ---- TFileStream ----

TFileStream::TFileStream(const std::string& fileName, uint16_t mode)
    : THandleStream(-1), fileName_(fileName) {
    const bool create = (mode & fmCreate) == fmCreate;
    static constexpr int kAccess[] = {O_RDONLY, O_WRONLY, O_RDWR};
    const unsigned access = mode & 0x3;
    int error = EINVAL; // a name with a NUL inside, or an unknown access mode
    if (fileName.find('\0') == std::string::npos && (create || access < 3)) {
        const int flags = create ? (O_RDWR | O_CREAT | O_TRUNC) : kAccess[access];
        do
            fd_ = ::open(fileName.c_str(), flags | O_CLOEXEC, 0666);
        while (fd_ < 0 && errno == EINTR);
        error = errno;
        // A folder opens for reading on POSIX; as a stream it is refused.
        struct stat st {};
        if (fd_ >= 0 && ::fstat(fd_, &st) == 0 && S_ISDIR(st.st_mode)) {
            ::close(fd_);
            fd_ = -1;
            error = EISDIR;
        }
    }
    if (fd_ >= 0) return;
    if (create) throw EFCreateError(OpenFailure("Cannot create file", fileName, error));
    throw EFOpenError(OpenFailure("Cannot open file", fileName, error));
}

TFileStream::~TFileStream() {
    if (fd_ >= 0) ::close(fd_);
}

// ---- THandleStream ----

int64_t THandleStream::Read(void* buffer, int64_t count) {
    if (count <= 0) return 0;
    ssize_t n;
    do
        n = ::read(fd_, buffer, static_cast<size_t>(std::min(count, kMaxTransfer)));
    while (n < 0 && errno == EINTR);
    if (n < 0) throw EReadError(kReadError);
    return n;
}

int64_t THandleStream::ReadAt(int64_t position, void* buffer, int64_t count) {
    if (position < 0) throw EStreamError(kSeekError);
    int64_t done = 0;
    while (done < count) {
        const ssize_t n = ::pread(fd_, static_cast<uint8_t*>(buffer) + done,
                                  static_cast<size_t>(std::min(count - done, kMaxTransfer)), off_t(position + done));
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) throw EReadError(kReadError);
        if (n == 0) break;
        done += n;
    }
    return done;
}

int64_t THandleStream::Write(const void* buffer, int64_t count) {
    int64_t done = 0;
    while (done < count) {
        const ssize_t n = ::write(fd_, static_cast<const uint8_t*>(buffer) + done,
                                  static_cast<size_t>(std::min(count - done, kMaxTransfer)));
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) throw EWriteError(kWriteError);
        if (n == 0) break;
        done += n;
    }
    return done;
}

int64_t THandleStream::Seek(int64_t offset, TSeekOrigin origin) {
    static constexpr int kWhence[] = {SEEK_SET, SEEK_CUR, SEEK_END};
    const off_t position = ::lseek(fd_, offset, kWhence[static_cast<int>(origin)]);
    if (position < 0) throw EStreamError(kSeekError);
    return position;
}

void THandleStream::SetSize(int64_t size) {
    if (size < 0) throw EStreamError(kSizeError);
    Seek(size, TSeekOrigin::soBeginning);
    int result;
    do
        result = ::ftruncate(fd_, size);
    while (result < 0 && errno == EINTR);
    if (result < 0) RaiseLastOSError();
}

} // namespace korvo

// Byte buffers, their byte-string forms and the stream over a buffer.
#include "base/BytesUtils.h"

#include <algorithm>
#include <cstring>

#include "base/ZeSysUtilsStreams.h"
#include "platform/Exceptions.h"

namespace korvo {
namespace {

// base + offset kept within 0..size without overflowing; base is not negative.
int64_t ClampedSum(int64_t base, int64_t offset, int64_t size) {
    if (offset >= 0) return base >= size || offset >= size - base ? size : base + offset;
    return offset <= -base ? 0 : std::min(base + offset, size);
}

} // namespace

const TBytes& EmptyBytes() {
    static const TBytes empty;
    return empty;
}

std::string BytesToStr(std::span<const uint8_t> bytes) {
    return {reinterpret_cast<const char*>(bytes.data()), bytes.size()};
}

std::string BytesRangeToStr(std::span<const uint8_t> bytes, int32_t start, int32_t count) {
    if (start < 0 || count <= 0 || static_cast<size_t>(start) >= bytes.size()) return {};
    return BytesToStr(
        bytes.subspan(static_cast<size_t>(start))
            .first(std::min(static_cast<size_t>(count), bytes.size() - static_cast<size_t>(start))));
}

TBytes StrToBytes(std::string_view s) {
    return {s.begin(), s.end()};
}

TBytes ReadBytesFromStream(TStream& stream, int32_t count) {
    CheckStreamCount(stream, count, 1, "bytes");
    TBytes bytes;
    StreamAppendBytes(stream, bytes, count);
    return bytes;
}

int64_t TBytesStream::Read(void* buffer, int64_t count) {
    const int64_t left = Size() - position_;
    if (count <= 0 || left <= 0) return 0;
    const int64_t n = std::min(count, left);
    std::memcpy(buffer, bytes_.data() + position_, static_cast<size_t>(n));
    position_ += n;
    return n;
}

int64_t TBytesStream::Write(const void* buffer, int64_t count) {
    if (count < 1) return count;
    if (position_ + count > Size()) bytes_.resize(static_cast<size_t>(position_ + count));
    std::memcpy(bytes_.data() + position_, buffer, static_cast<size_t>(count));
    position_ += count;
    return count;
}

int64_t TBytesStream::Seek(int64_t offset, TSeekOrigin origin) {
    const int64_t size = Size();
    switch (origin) {
    case TSeekOrigin::soBeginning:
        position_ = ClampedSum(0, offset, size);
        break;
    case TSeekOrigin::soCurrent:
        position_ = ClampedSum(position_, offset, size);
        break;
    case TSeekOrigin::soEnd:
        position_ = ClampedSum(size, offset, size);
        break;
    }
    return position_;
}

void TBytesStream::SetSize(int64_t size) {
    if (size < 0) throw EStreamError("Invalid stream size");
    bytes_.resize(static_cast<size_t>(size));
}

} // namespace korvo

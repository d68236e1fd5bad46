// Byte buffers: TBytes, its conversions to and from byte strings (one
// character per byte, no code page conversion) and TBytesStream, a stream that
// reads and writes a buffer in place. The remote calls carry their arguments
// and results in such buffers.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "platform/Streams.h"

namespace korvo {

using TBytes = std::vector<uint8_t>;

// The one shared empty buffer (the argument block of calls without arguments).
const TBytes& EmptyBytes();

std::string BytesToStr(std::span<const uint8_t> bytes);
// count bytes from the 0-based start, cut to what the buffer holds after
// start; "" when nothing is left (also for a negative start or count).
std::string BytesRangeToStr(std::span<const uint8_t> bytes, int32_t start, int32_t count);
TBytes StrToBytes(std::string_view s);
// Exactly count bytes from the stream (EReadError when fewer remain, checked
// before anything is allocated); a negative count raises EReadError too.
TBytes ReadBytesFromStream(TStream& stream, int32_t count);

// A stream over a TBytes buffer. The size is the buffer's length; the
// position lies anywhere from 0 up (SetSize may leave it beyond the end).
// Seek clamps the new position to 0..size instead of raising. A write past
// the end grows the buffer to exactly the bytes written, filling any gap with
// zeros; a write never fails short.
class TBytesStream : public TStream {
public:
    TBytesStream() = default;
    explicit TBytesStream(TBytes bytes) : bytes_(std::move(bytes)) {}

    // The content; its length is the stream's size.
    const TBytes& GetBytes() const noexcept { return bytes_; }

    // Copies min(count, size - position) bytes and advances; 0 at or past the end.
    int64_t Read(void* buffer, int64_t count) override;
    // A count below 1 writes nothing and is returned as it is.
    int64_t Write(const void* buffer, int64_t count) override;
    // From the end the offset is 0 or negative.
    int64_t Seek(int64_t offset, TSeekOrigin origin) override;
    int64_t Size() override { return static_cast<int64_t>(bytes_.size()); }
    // New bytes are 0; the position does not change. A negative size raises EStreamError.
    void SetSize(int64_t size) override;

private:
    TBytes bytes_;
    int64_t position_ = 0;
};

} // namespace korvo

// The shape options of old styles: derived from the shape kind that streams
// below version 265 stored, and the option bytes stored after it.
#include "base/ZeSysUtilsStreams.h"
#include "geometry/Geomet.h"
#include "platform/Streams.h"
#include "render/PicturePainters.h"

namespace korvo {

namespace {
constexpr int16_t kLegacyShapeLines = 1;
constexpr int16_t kLegacyShapeCircles = 5;
constexpr int16_t kLegacyShapeContours = 6;
constexpr int16_t kLegacyShapeRectangles = 7;
} // namespace

void ReadShapeOptionsRecord(TStream& stream, TShapeOptions& options, size_t size) {
    uint8_t bytes[ShapeOptionsSize] = {};
    stream.ReadBuffer(bytes, static_cast<int64_t>(size));
    options.CreationStart = bytes[0];
    options.CreationClosing = bytes[1];
    options.CreationStartOrtho = bytes[2];
    options.CreationClosingOrtho = bytes[3];
    if (size < ShapeOptionsSize) return;
    options.MaxPoints = static_cast<uint16_t>(bytes[4] | (bytes[5] << 8));
    options.MinPoints = static_cast<uint16_t>(bytes[6] | (bytes[7] << 8));
}

void WriteShapeOptionsRecord(TStream& stream, const TShapeOptions& options) {
    const uint8_t bytes[ShapeOptionsSize] = {options.CreationStart,
                                             options.CreationClosing,
                                             options.CreationStartOrtho,
                                             options.CreationClosingOrtho,
                                             static_cast<uint8_t>(options.MaxPoints & 0xFF),
                                             static_cast<uint8_t>(options.MaxPoints >> 8),
                                             static_cast<uint8_t>(options.MinPoints & 0xFF),
                                             static_cast<uint8_t>(options.MinPoints >> 8)};
    stream.WriteBuffer(bytes, ShapeOptionsSize);
}

void ReadLegacyShapeOptions(int16_t kind, TStream& stream, TShapeOptions& options) {
    options = TShapeOptions{};
    const uint16_t version = Geomet::StreamVersion;
    switch (kind) {
    case kLegacyShapeLines:
        if (version >= 259) {
            const uint8_t ortho = StreamReadByte(stream);
            const uint8_t closed = StreamReadByte(stream);
            options.CreationStart = 1;
            options.CreationClosing = closed != 0 ? 1 : 0;
            options.CreationStartOrtho = ortho;
            options.CreationClosingOrtho = ortho;
        }
        break;
    case kLegacyShapeCircles:
        options.CreationStart = 2;
        options.CreationClosing = 2;
        break;
    case kLegacyShapeContours:
        if (version >= 264)
            ReadShapeOptionsRecord(stream, options);
        else if (version >= 261)
            ReadShapeOptionsRecord(stream, options, 4);
        break;
    case kLegacyShapeRectangles:
        if (version >= 261) {
            if (StreamReadSmallInt(stream) != 0) {
                options.MaxPoints = 4;
                options.MinPoints = 4;
            } else {
                options.MaxPoints = 1;
            }
        } else {
            StreamReadSmallInt(stream);
        }
        break;
    default:
        break;
    }
}

} // namespace korvo

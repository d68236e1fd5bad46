// The shapes and shape options of old streams: contours and style options
// derived from the shape kind that streams below version 265 stored.
#include <string>
#include <vector>

#include "base/ZeSysUtilsStreams.h"
#include "figures/PicturePainters.h"
#include "geometry/Complex.h"
#include "geometry/Geomet.h"
#include "platform/Streams.h"

namespace korvo {

namespace {
constexpr int16_t kLegacyShapeLines = 1;
constexpr int16_t kLegacyShapePolygons = 2;
constexpr int16_t kLegacyShapePoint = 4;
constexpr int16_t kLegacyShapeCircles = 5;
constexpr int16_t kLegacyShapeContours = 6;
constexpr int16_t kLegacyShapeRectangles = 7;
// From this version a point list ends with its own closed byte; before it the shape kind decides.
constexpr uint16_t kLegacyClosedFlagFrom = 257;
// From this version a rectangle is stored as a whole contour; before it, as the fixed record that
// ReadLegacyRectRecord takes apart.
constexpr uint16_t kLegacyContourRectFrom = 261;

using Geomet::TDPoint;

// Takes 16 bytes, X before Y. The count check in ReadLegacyPointList relies on that size.
TDPoint ReadLegacyShapePoint(TStream& stream) {
    TDPoint p;
    p.X = StreamReadDouble(stream);
    p.Y = StreamReadDouble(stream);
    return p;
}

void ReadLegacyPointList(ContoursAndComplex::TContour& contour, int16_t kind, TStream& stream) {
    const int16_t count = StreamReadSmallInt(stream);
    // The count is checked against the bytes left before any point is read, so a damaged count
    // fails at once instead of partway through the list. A count of 3 needs 48 bytes after it; a
    // count of 0 passes and adds no points.
    if (count < 0 || int64_t{count} * 16 > stream.Size() - stream.Position())
        throw EReadError("Ошибка чтения данных формы: неверное число точек (" + std::to_string(count) + ")");
    for (int i = 0; i < count; ++i) contour.LineTo(ReadLegacyShapePoint(stream));
    // The byte is consumed only when the version has it. Older lists take the state from the kind:
    // polygons are closed and lines stay open.
    const bool closed = Geomet::StreamVersion >= kLegacyClosedFlagFrom ? StreamReadByte(stream) != 0
                                                                       : kind == kLegacyShapePolygons;
    if (closed) contour.CloseLine();
}

// The 66-byte record: a move to the origin and lines to three corners of the local frame.
void ReadLegacyRectRecord(ContoursAndComplex::TContour& contour, TStream& stream) {
    const TDPoint origin = ReadLegacyShapePoint(stream);
    const double scale = StreamReadDouble(stream);
    // The value is not used, but its two bytes must be consumed or the angle and the four lengths
    // after it would be read from the wrong place.
    StreamReadSmallInt(stream);
    const double angle = StreamReadDouble(stream);
    const double a = StreamReadDouble(stream);
    const double b = StreamReadDouble(stream);
    const double c = StreamReadDouble(stream);
    const double d = StreamReadDouble(stream);
    Geomet::TCoordSys frame;
    frame.InitAngle(origin, angle);
    contour.MoveTo(origin);
    // The stored offsets are multiplied by scale first and then turned and shifted by the frame,
    // so origin itself is not scaled. With a = 2 and scale = 10 the local X is 20.
    contour.LineTo(frame.LocalXYToGlobal(a * scale, b * scale));
    contour.LineTo(frame.LocalXYToGlobal(c * scale, b * scale));
    contour.LineTo(frame.LocalXYToGlobal(a * scale, d * scale));
}

// Four point commands become the rectangle spanned by the first three; anything else stays.
void ApplyLegacyRectRule(ContoursAndComplex::TContour& contour, const ContoursAndComplex::TContour& read) {
    // Expects contour to be empty, as ReadLegacyShapeContour leaves it, because the rectangle is
    // appended to it.
    std::vector<TDPoint> points;
    for (int32_t i = 0; i < read.GetCommandCount(); ++i)
        if (ContoursAndComplex::IsPointCommand(read.GetCommandKind(i))) points.push_back(read.GetCommandPoint(i));
    if (points.size() != 4) {
        contour.Assign(&read);
        return;
    }
    // The side from the first to the second point sets the frame, and the third point gives only
    // its height above that side. For (0,0), (4,0), (0,3) and any fourth point, x1 is 4 and y2 is
    // 3, so the contour runs (0,3), (4,3), (4,0), (0,0) and closes.
    Geomet::TCoordSys frame;
    frame.InitPoints(points[0], points[1]);
    const double x1 = frame.LocalX(points[1]);
    const double y2 = frame.LocalY(points[2]);
    contour.MoveTo(points[2]);
    contour.LineTo(frame.LocalXYToGlobal(x1, y2));
    contour.LineTo(points[1]);
    contour.LineTo(points[0]);
    contour.CloseLine();
}

} // namespace

// Replaces whatever contour held. The stream must stand at the start of the shape data, and
// Geomet::StreamVersion must already be that of the stream, since the point list and the rectangle
// choose their layout by it.
void ReadLegacyShapeContour(ContoursAndComplex::TContour& contour, int16_t kind, TStream& stream) {
    contour.Clear();
    switch (kind) {
    case kLegacyShapeLines:
    case kLegacyShapePolygons:
        ReadLegacyPointList(contour, kind, stream);
        break;
    case kLegacyShapePoint:
        contour.MoveTo(ReadLegacyShapePoint(stream));
        break;
    case kLegacyShapeCircles: {
        const TDPoint centre = ReadLegacyShapePoint(stream);
        const double radius = StreamReadDouble(stream);
        // The circle is two arcs over the same diameter, from the leftmost point to the rightmost
        // and back. Centre (5,5) with radius 2 goes from (3,5) to (7,5) and then closes.
        contour.MoveTo({centre.X - radius, centre.Y});
        contour.ArcTo({centre.X + radius, centre.Y}, 1.0);
        contour.CloseArc(1.0);
        break;
    }
    case kLegacyShapeContours:
        contour.LoadFromStream(stream);
        break;
    case kLegacyShapeRectangles: {
        // The stored form goes into a separate contour because ApplyLegacyRectRule reads its
        // points while it builds the result.
        ContoursAndComplex::TContour read;
        if (Geomet::StreamVersion >= kLegacyContourRectFrom)
            read.LoadFromStream(stream);
        else
            ReadLegacyRectRecord(read, stream);
        ApplyLegacyRectRule(contour, read);
        break;
    }
    // An unknown kind leaves the contour empty and consumes nothing from the stream.
    default:
        break;
    }
}

// The size must not exceed ShapeOptionsSize, the length of the local buffer. A shorter record sets
// the four creation bytes only, and MaxPoints and MinPoints keep the values the caller gave them.
void ReadShapeOptionsRecord(TStream& stream, TShapeOptions& options, size_t size) {
    uint8_t bytes[ShapeOptionsSize] = {};
    stream.ReadBuffer(bytes, static_cast<int64_t>(size));
    options.CreationStart = bytes[0];
    options.CreationClosing = bytes[1];
    options.CreationStartOrtho = bytes[2];
    options.CreationClosingOrtho = bytes[3];
    if (size < ShapeOptionsSize) return;
    // The low byte comes first: bytes 4 and 1 give 4 + 1 * 256 = 260.
    options.MaxPoints = static_cast<uint16_t>(bytes[4] | (bytes[5] << 8));
    options.MinPoints = static_cast<uint16_t>(bytes[6] | (bytes[7] << 8));
}

// Mirrors the full-size form of ReadShapeOptionsRecord, so the byte order must change in both
// together. A MaxPoints of 260 is written as 4, then 1.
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

// Starts from default options, so a kind or version that stores nothing still gives a defined
// result. How many bytes are consumed depends on both kind and version, and a wrong branch would
// shift everything read afterwards.
void ReadLegacyShapeOptions(int16_t kind, TStream& stream, TShapeOptions& options) {
    options = TShapeOptions{};
    const uint16_t version = Geomet::StreamVersion;
    switch (kind) {
    case kLegacyShapeLines:
        if (version >= 259) {
            // The ortho byte is stored before the closed byte, and the one ortho value serves both
            // the start and the closing option.
            const uint8_t ortho = StreamReadByte(stream);
            const uint8_t closed = StreamReadByte(stream);
            options.CreationStart = 1;
            options.CreationClosing = closed != 0 ? 1 : 0;
            options.CreationStartOrtho = ortho;
            options.CreationClosingOrtho = ortho;
        }
        break;
    case kLegacyShapeCircles:
        // Circles have no stored options; these values are fixed and the stream is not touched.
        options.CreationStart = 2;
        options.CreationClosing = 2;
        break;
    case kLegacyShapeContours:
        // Versions 261 to 263 hold only the four creation bytes, and contours below 261 hold no
        // options at all.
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
            // Below 261 the number is present but has no effect on the options; it is read only to
            // move past it.
            StreamReadSmallInt(stream);
        }
        break;
    default:
        break;
    }
}

} // namespace korvo

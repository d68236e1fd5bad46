// The picture figure and its graphic record (see PictureFigures.h).
#include "figures/PictureFigures.h"

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <limits>
#include <unordered_set>

#include "base/ZeSysUtilsStreams.h"
#include "platform/Exceptions.h"
#include "platform/Streams.h"
#include "platform/gdi/Metafiles.h"

namespace korvo {

using Geomet::TDPoint;
using Geomet::TDRect;

namespace {

// The Qt reader of each decoded kind.
const char* PictureGraphicFormat(uint8_t kind) {
    // For a null result the TFigureGraphic constructor keeps the bytes but decodes nothing.
    switch (kind) {
    case kGraphicIcon:
        return "ICO";
    case kGraphicBitmap:
        return "BMP";
    case kGraphicJpeg:
        return "JPEG";
    default:
        return nullptr;
    }
}

// The RGB32 image to transfer and, for a transparent background, the colour
// that stands for the background (-1: none). A bitmap's background is the
// colour of its lower left pixel; an image with an alpha channel gets a
// colour it does not use in place of its transparent pixels.
QImage PictureFigureSource(const TFigureGraphic& graphic, bool transparent, int64_t& key) {
    key = -1;
    const QImage& image = graphic.Image();
    // A JPEG image gets no key colour even when a transparent background is asked for, so it is
    // drawn whole.
    if (!transparent || graphic.Kind() == kGraphicJpeg) return image.convertToFormat(QImage::Format_RGB32);
    if (!image.hasAlphaChannel()) {
        QImage opaque = image.convertToFormat(QImage::Format_RGB32);
        // Row 0 of a QImage is the top one, so height() - 1 is the bottom row.
        const QRgb corner = opaque.pixel(0, opaque.height() - 1);
        key = RGB(uint8_t(qRed(corner)), uint8_t(qGreen(corner)), uint8_t(qBlue(corner)));
        return opaque;
    }
    QImage argb = image.convertToFormat(QImage::Format_ARGB32);
    // Only the colours of pixels that will stay visible are collected; those of pixels below half
    // opacity are replaced and may be reused.
    std::unordered_set<uint32_t> used;
    for (int y = 0; y < argb.height(); ++y) {
        const auto* row = reinterpret_cast<const uint32_t*>(argb.constScanLine(y));
        for (int x = 0; x < argb.width(); ++x)
            if (qAlpha(row[x]) >= 128) used.insert(row[x] & 0xFFFFFF);
    }
    // The search goes up from the first candidate, wrapping at 24 bits: if 0xFF00FF is used,
    // 0xFF0100 is tried next.
    uint32_t spare = 0xFF00FF;
    while (used.count(spare))
        spare = (spare + 1) & 0xFFFFFF;
    // One key colour cannot express partial opacity, so alpha is cut at half: 128 becomes fully
    // opaque and 127 becomes the spare colour.
    QImage result(argb.size(), QImage::Format_RGB32);
    for (int y = 0; y < argb.height(); ++y) {
        const auto* from = reinterpret_cast<const uint32_t*>(argb.constScanLine(y));
        auto* to = reinterpret_cast<uint32_t*>(result.scanLine(y));
        for (int x = 0; x < argb.width(); ++x)
            to[x] = 0xFF000000u | (qAlpha(from[x]) >= 128 ? from[x] : spare);
    }
    // The transfer compares colours in the system's byte order.
    key = RGB(uint8_t(spare >> 16), uint8_t(spare >> 8), uint8_t(spare));
    return result;
}

} // namespace

// Plays the metafile's records onto dc through world, in (0, 0, W, H) and
// clipped to it, on white unless its background is transparent. A record
// that cannot be read ends the picture there, as in its image.
void TPictureFigure::PaintMetafile(HDC dc, const Geomet::TAffineTransform& world) const {
    const int w = graphic_->Width(), h = graphic_->Height();
    const TSavedDC saved(dc);
    // Windows accepts a world transform only in the advanced graphics mode, so this has to come
    // first.
    SetGraphicsMode(dc, GM_ADVANCED);
    SetWorldTransformFromMatrix(dc, world);
    // Set after the transform, so the rectangle is in the picture's own units and turns and scales
    // with it.
    IntersectClipRect(dc, 0, 0, w, h);
    if (!transparentBack_) FillRect(dc, TRect{0, 0, w, h}, HBRUSH(GetStockObject(WHITE_BRUSH)));
    try {
        // A false result from the enhanced player passes the same bytes on to the placeable one.
        if (!PlayEnhMetaFile(dc, graphic_->Bytes(), TRect{0, 0, w, h}))
            PlayPlaceableMetaFile(dc, graphic_->Bytes(), TRect{0, 0, w, h});
    } catch (const EReadError&) {
    } catch (const EInvalidArgument&) {
        // A bitmap the sections refuse ends it too.
    }
}

TFigureGraphic::TFigureGraphic(uint8_t kind, std::string bytes) : kind_(kind), bytes_(std::move(bytes)) {
    // An enhanced or placeable metafile is drawn by the canvas's players.
    if (kind == kGraphicMetafile) {
        constexpr int kMetafileDpi = 96; // the screen's usual resolution
        TEnhMetaHeader emf;
        TPlaceableMetaHeader wmf;
        TPoint size;
        if (GetEnhMetaFileHeader(bytes_, emf)) {
            size = EnhMetaFileSize(emf, TPoint{kMetafileDpi, kMetafileDpi});
            // An enhanced metafile states its frame in hundredths of a millimetre: 2540 is 25.4
            // mm. The edges are widened to double before subtracting, so extreme values cannot
            // overflow, and abs accepts reversed edges.
            frameMm_.emplace(std::abs(double(emf.Frame.Right) - emf.Frame.Left) / 100,
                             std::abs(double(emf.Frame.Bottom) - emf.Frame.Top) / 100);
        } else if (GetPlaceableMetaFileHeader(bytes_, wmf)) {
            size = PlaceableMetaFileSize(wmf, TPoint{kMetafileDpi, kMetafileDpi});
            // Inch is the number of metafile units per inch, so 1440 units at 1440 per inch make
            // 25.4 mm.
            frameMm_.emplace(std::abs(double(wmf.Bounds.Right) - wmf.Bounds.Left) * 25.4 / wmf.Inch,
                             std::abs(double(wmf.Bounds.Bottom) - wmf.Bounds.Top) * 25.4 / wmf.Inch);
        } else {
            // The kind and bytes stay for saving, while the size stays 0, which makes Paint()
            // leave out the image.
            return;
        }
        if (size.X <= 0 || size.Y <= 0 || frameMm_->first <= 0 || frameMm_->second <= 0) {
            // An empty frame is treated like an unknown metafile: without the reset
            // FrameMillimetres() would still report a size.
            frameMm_.reset();
            return;
        }
        width_ = size.X;
        height_ = size.Y;
        image_ = MetafileImage(bytes_, kMetafileDpi);
        return;
    }
    const char* format = PictureGraphicFormat(kind);
    if (!format) return;
    // Throwing from the constructor means that no graphic of kinds 2 to 4 exists without a decoded
    // image.
    if (!image_.loadFromData(reinterpret_cast<const uchar*>(bytes_.data()), int(bytes_.size()), format))
        throw EReadError("The picture figure's image cannot be read (graphic kind " + std::to_string(kind) +
                         ")");
    width_ = image_.width();
    height_ = image_.height();
}

std::optional<TPictureValueParts> SplitPictureValue(std::string_view bytes) {
    const auto word = [bytes](size_t at) {
        // The casts to uint8_t keep bytes from 0x80 up from being sign-extended into the high half
        // of the word.
        return uint16_t(uint8_t(bytes[at]) | uint8_t(bytes[at + 1]) << 8);
    };
    // The size test stands first because word() reads without a check of its own.
    if (bytes.size() < kPictureValueHeaderSize || word(0) != kPictureValueSignature) return std::nullopt;
    const uint64_t length = uint64_t(word(4)) | uint64_t(word(6)) << 16;
    // The length must match exactly, so trailing bytes are refused as well as missing ones. The
    // returned Data is a view into the caller's bytes and lives no longer than they do.
    if (length != bytes.size() - kPictureValueHeaderSize) return std::nullopt;
    return TPictureValueParts{word(2), bytes.substr(kPictureValueHeaderSize)};
}

std::string JoinPictureValue(uint16_t kind, std::string_view data) {
    if (data.size() > UINT32_MAX - kPictureValueHeaderSize)
        throw ERangeError("The picture is too large to store");
    const auto length = uint32_t(data.size());
    std::string bytes;
    bytes.reserve(kPictureValueHeaderSize + data.size());
    // Writes four words, low byte first. A length of 0x12345 is split into 0x2345 and 0x0001 and
    // stored as 45 23 01 00, the order SplitPictureValue puts together again.
    for (const uint32_t value :
         {uint32_t(kPictureValueSignature), uint32_t(kind), length & 0xFFFF, length >> 16}) {
        bytes.push_back(char(value & 0xFF));
        bytes.push_back(char(value >> 8));
    }
    return bytes.append(data);
}

std::unique_ptr<TFigureGraphic> NewGraphicOfKind(uint8_t kind, std::string bytes) {
    if (kind < kGraphicMetafile || kind > kGraphicJpeg) return nullptr;
    return std::make_unique<TFigureGraphic>(kind, std::move(bytes));
}

uint8_t GraphicKind(const TFigureGraphic* graphic) {
    return graphic ? graphic->Kind() : kGraphicNone;
}

void WritePictureGraphic(TStream& stream, const TFigureGraphic* graphic) {
    const uint8_t kind = GraphicKind(graphic);
    // Checked before the first byte is written, so a refused graphic leaves no half record in the
    // stream.
    if (kind != kGraphicNone && graphic->Bytes().size() > size_t(std::numeric_limits<int32_t>::max()))
        throw EWriteError("The picture figure's image is too large to store");
    StreamWriteByte(stream, kind);
    if (kind == kGraphicNone) return;
    StreamWriteInteger(stream, int32_t(graphic->Bytes().size()));
    stream.WriteBuffer(graphic->Bytes());
}

std::unique_ptr<TFigureGraphic> ReadPictureGraphic(TStream& stream) {
    const uint8_t kind = StreamReadByte(stream);
    // Nothing beyond the kind byte is consumed here, which matches the writer's record for no
    // graphic.
    if (kind < kGraphicMetafile || kind > kGraphicJpeg) return nullptr;
    const int32_t length = StreamReadInteger(stream);
    if (length == 0) return nullptr;
    // The length comes from the stream, so it is checked before that many bytes are read into
    // memory.
    CheckStreamCount(stream, length, 1, "graphic length");
    std::string bytes;
    StreamAppendBytes(stream, bytes, length);
    return NewGraphicOfKind(kind, std::move(bytes));
}

// ---- TPictureFigure -----------------------------------------------------------------------

void TPictureFigure::SetGraphic(std::unique_ptr<TFigureGraphic> graphic) {
    // Frees the previous graphic, so pointers obtained earlier from Graphic() end here. The new
    // one is in place before Changed() runs, and the notification is sent even for the same
    // content.
    graphic_ = std::move(graphic);
    Changed();
}

// Paint() treats a value other than left and right as centred; verAlign_ works alike, and an
// unknown stretch_ counts as proportional.
void TPictureFigure::SetHorAlign(uint8_t value) {
    StoreChanged(horAlign_, value);
}

void TPictureFigure::SetVerAlign(uint8_t value) {
    StoreChanged(verAlign_, value);
}

void TPictureFigure::SetStretch(uint8_t value) {
    StoreChanged(stretch_, value);
}

void TPictureFigure::SetTransparentBack(bool value) {
    StoreChanged(transparentBack_, value);
}

// Reads in exactly the order SaveToStream writes; the four option bytes follow even when there is
// no graphic. Fields are set directly, without the setters' notifications.
void TPictureFigure::LoadFromStream(TStream& stream) {
    TRectFigure::LoadFromStream(stream);
    graphic_ = ReadPictureGraphic(stream);
    horAlign_ = StreamReadByte(stream);
    verAlign_ = StreamReadByte(stream);
    stretch_ = StreamReadByte(stream);
    transparentBack_ = StreamReadByte(stream) != 0;
}

void TPictureFigure::SaveToStream(TStream& stream) {
    TRectFigure::SaveToStream(stream);
    WritePictureGraphic(stream, graphic_.get());
    StreamWriteByte(stream, horAlign_);
    StreamWriteByte(stream, verAlign_);
    StreamWriteByte(stream, stretch_);
    StreamWriteByte(stream, transparentBack_ ? 1 : 0);
}

void TPictureFigure::Paint(const TPaintParams& params) {
    TRectFigure::Paint(params);
    const TPaintOptions& options = params.Options;
    if (options.MaskMode > kFigureModeBlack || !graphic_) return;
    const double W = graphic_->Width(), H = graphic_->Height();
    if (!(W > 0 && H > 0)) return;
    const TDeviceInfo& info = *params.DeviceInfo;
    auto toPaper = [&](const TDPoint& p) {
        return options.Transform ? options.Transform->TransformPoint(p) : info.Projection().Forward(p);
    };
    // Three corners are enough to find the turned frame: first to third gives the local X axis and
    // the width, second gives the height along local Y.
    const TDPoint first = toPaper(rect_.MinXMinY());
    const TDPoint second = toPaper(rect_.MinXMaxY());
    const TDPoint third = toPaper(rect_.MaxXMinY());
    // A frame of no width gives the image no direction: the frame alone.
    if (first.IsEqual(third)) return;
    Geomet::TCoordSys frame;
    frame.InitPoints(first, third);
    const double w = frame.LocalX(third), h = frame.LocalY(second);

    TDRect d;
    switch (stretch_) {
    case zepsFitToBounds:
        d = {0, 0, w, h};
        break;
    case zepsNone:
        // A metafile takes its declared frame in the figure's metres, on
        // paper as the figure's own width is scaled there (a designer's
        // zoom); an image one pixel per device pixel.
        if (const auto frame = graphic_->FrameMillimetres()) {
            // Paper length per unit of the figure's width, used for both sides so that proportions
            // hold. A frame 50 mm wide in a figure 0.1 wide that is drawn 0.2 wide becomes 0.05 *
            // 2 = 0.1.
            const double toPaper = std::abs(w / rect_.Width());
            d = {0, 0, frame->first / 1000 * toPaper, frame->second / 1000 * toPaper};
        } else {
            d = {0, 0, info.DeviceToPaperLength(int32_t(W)), info.DeviceToPaperLength(int32_t(H))};
        }
        break;
    default:
        // The side with the smaller scale limits the size. For an image of 200 by 100 in a frame
        // of 4 by 1, 0.02 exceeds 0.01, so the height decides and the result is 2 by 1.
        if (std::abs(w) / W > std::abs(h) / H)
            d = {0, 0, h * W / H, h};
        else
            d = {0, 0, w, w * H / W};
        break;
    }
    if (stretch_ != zepsFitToBounds) {
        // Up to here d starts at the local origin, so the offsets are final positions: a width of
        // 2 in a frame of 4 starts at 0, 1 or 2. Local Y grows upwards, hence bottom is 0 and top
        // is the spare height.
        const double dx = horAlign_ == zepaLeft    ? 0
                          : horAlign_ == zepaRight ? w - d.Width()
                                                   : w / 2 - d.Center().X;
        const double dy = verAlign_ == zepaTop      ? h - d.Height()
                          : verAlign_ == zepaBottom ? 0
                                                    : h / 2 - d.Center().Y;
        d.Offset(dx, dy);
    }

    Geomet::TAffineTransform world;
    // Maps image pixels to the device. Pixel rows run down while local Y runs up, so the Y scale
    // and the angle change sign, and pixel (0, 0) is placed at the corner (X1, Y2).
    world.Scale(d.Width() * info.ScaleX() / W, -d.Height() * info.ScaleY() / H);
    world.Rotate(-double(frame.GetAngle()));
    const TPoint corner = info.PaperToDevice(frame.LocalXYToGlobal(d.X1, d.Y2));
    world.Translate(corner.X, corner.Y);

    const HDC dc = params.Canvas->Handle();
    // Metafiles are played as vectors through the same transform; the raster held in Image() is
    // not used for painting.
    if (graphic_->Kind() == kGraphicMetafile) {
        PaintMetafile(dc, world);
        return;
    }
    int64_t key = -1;
    QImage source = PictureFigureSource(*graphic_, transparentBack_, key);
    const HDC sourceDC = CreateImageDC(source);
    try {
        TSavedDC saved(dc);
        SetGraphicsMode(dc, GM_ADVANCED);
        SetWorldTransformFromMatrix(dc, world);
        params.Canvas->CopyMode = SRCCOPY;
        const int iw = int(W), ih = int(H);
        // Black as a key is 0, so the test is for not negative; the 64-bit key keeps -1 apart from
        // every colour.
        if (key >= 0)
            TransparentBlt(dc, 0, 0, iw, ih, sourceDC, 0, 0, iw, ih, COLORREF(key));
        else
            StretchBlt(dc, 0, 0, iw, ih, sourceDC, 0, 0, iw, ih, SRCCOPY);
    } catch (...) {
        // A plain handle frees nothing by itself, so the device context is deleted both here and
        // on the normal way out.
        DeleteDC(sourceDC);
        throw;
    }
    DeleteDC(sourceDC);
}

} // namespace korvo

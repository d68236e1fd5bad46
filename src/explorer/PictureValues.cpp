// Picture values, picture files and the clipboard's pictures (see PictureValues.h).
#include "explorer/PictureValues.h"

#include <QBuffer>
#include <QByteArray>

#include <array>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <utility>

#include "base/AutoUtils.h"
#include "platform/Clipboard.h"
#include "platform/Exceptions.h"
#include "platform/Streams.h"
#include "platform/gdi/Metafiles.h"
#include "render/ClipboardUtils.h"

namespace korvo {

namespace {

// Converts pictures between stored values, files and the clipboard, and computes how they are
// placed in a window. The incoming routes end in a TPictureGraphic, whose constructor decodes the
// bytes and raises if they do not fit the kind, so a constructed graphic has a readable format and
// a known size. The outgoing routes mostly pass its bytes on unchanged, with a kind code in front
// for values. PNG input is turned into bitmap bytes on the way in. The two layout functions use
// sizes only and share no state with the rest.
const char* const kPictureFormatNotSupported = "Формат не поддерживается";

constexpr int kScreenPixelsPerInch = 96;
constexpr int kHundredthMmPerInch = 2540;

constexpr std::string_view kClipboardBitmapFormat = "image/bmp";
constexpr std::string_view kClipboardPngFormat = "image/png";
constexpr std::string_view kClipboardPlaceableMetafileFormat = "image/x-wmf";

[[noreturn]] void InvalidMetafile() {
    throw EReadError("The metafile is not valid");
}

// value * numerator / denominator rounded, as the system's MulDiv.
int PictureMulDiv(int64_t value, int64_t numerator, int64_t denominator) {
    // The 64-bit product avoids overflow, and half the denominator is added away from zero before
    // dividing. For example 5 * 1 / 2 becomes (5 + 1) / 2 = 3, and -5 gives -3.
    const int64_t product = value * numerator;
    const int64_t half = denominator / 2;
    return int((product >= 0 ? product + half : product - half) / denominator);
}

// Both bitmap kinds map to the bitmap figure, because a graphic of PNG origin holds bitmap bytes
// as well.
uint8_t FigureKindOf(TPictureGraphicKind kind) {
    switch (kind) {
    case TPictureGraphicKind::pgIcon:
        return kGraphicIcon;
    case TPictureGraphicKind::pgMetafile:
        return kGraphicMetafile;
    case TPictureGraphicKind::pgJpeg:
        return kGraphicJpeg;
    case TPictureGraphicKind::pgPngBitmap:
    case TPictureGraphicKind::pgBitmap:
        return kGraphicBitmap;
    }
    // Reached only for a value outside the enumeration; the switch has no default so that the
    // compiler can warn about a new kind.
    throw Exception(kPictureFormatNotSupported);
}

// The figure graphic of the bytes; bytes its reader refuses raise EReadError
// naming the kind.
TFigureGraphic DecodedPictureFigure(TPictureGraphicKind kind, std::string bytes) {
    // Kept outside the try block, as an unsupported kind is not a reading error.
    const uint8_t figureKind = FigureKindOf(kind);
    try {
        return TFigureGraphic(figureKind, std::move(bytes));
    } catch (const EReadError&) {
        // Indexed by the numeric value of the kind, so the order must match the enumeration's.
        static constexpr const char* names[] = {"an icon", "a metafile", "a JPEG image", "a bitmap",
                                                "a bitmap"};
        throw EReadError(std::string("The picture value cannot be read as ") + names[size_t(kind)]);
    }
}

// The value kinds and the graphic each is read as, in the writer's order.
struct TPictureValueKind {
    uint16_t Code;
    // The writer searches by this field and the reader by Code. They differ from ReadAs in the PNG
    // row: such a value holds bitmap bytes and comes back as a plain bitmap.
    TPictureGraphicKind WrittenFrom;
    TPictureGraphicKind ReadAs;
};
constexpr std::array<TPictureValueKind, 5> kPictureValueKinds{{
    {kPictureValueIcon, TPictureGraphicKind::pgIcon, TPictureGraphicKind::pgIcon},
    {kPictureValueMetafile, TPictureGraphicKind::pgMetafile, TPictureGraphicKind::pgMetafile},
    {kPictureValueJpeg, TPictureGraphicKind::pgJpeg, TPictureGraphicKind::pgJpeg},
    {kPictureValuePng, TPictureGraphicKind::pgPngBitmap, TPictureGraphicKind::pgBitmap},
    {kPictureValueBitmap, TPictureGraphicKind::pgBitmap, TPictureGraphicKind::pgBitmap},
}};

std::string BitmapFileOf(const QImage& image) {
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    // A null image is refused before the encoder is tried, so no empty bitmap file is produced.
    if (image.isNull() || !image.save(&buffer, "BMP"))
        throw EWriteError("The picture cannot be written as a bitmap");
    return bytes.toStdString();
}

QImage DecodeImageBytes(std::string_view bytes, const char* format) {
    QImage image;
    if (!image.loadFromData(reinterpret_cast<const uchar*>(bytes.data()), int(bytes.size()), format))
        throw EReadError(std::string("The picture cannot be read as ") + format);
    return image;
}

// Folds only A to Z, independently of the locale: "Plan.PNG" gives ".png". A name without an
// extension gives an empty string, which matches no file kind.
std::string LowerExtension(const std::string& fileName) {
    std::string ext = std::filesystem::path(fileName).extension().string();
    for (char& c : ext)
        if (c >= 'A' && c <= 'Z') c = char(c - 'A' + 'a');
    return ext;
}

// No result means that the format is absent or its data could not be had; a block that is present
// but empty still returns an empty string.
std::optional<std::string> ClipboardBlockText(TClipboardStore& clipboard, std::string_view name) {
    const uint32_t format = RegisterClipboardFormat(name);
    if (!clipboard.IsFormatAvailable(format)) return std::nullopt;
    const std::optional<TClipboardBlock> block = clipboard.GetData(format);
    // Availability does not guarantee data, so the block is checked separately.
    if (!block) return std::nullopt;
    return std::string(block->begin(), block->end());
}

} // namespace

// Accepts a value held as a string, taken byte for byte, or as a byte array. An empty variant
// gives no bytes; ReadPictureValue sorts out Null before it calls this.
std::string BlobValueBytes(const Variant& value) {
    const Variant& v = value.Deref();
    if (v.IsEmpty()) return {};
    if (v.IsString()) return v.AsString();
    std::vector<uint8_t> bytes;
    VarByteArrayToBytes(v, bytes);
    return std::string(bytes.begin(), bytes.end());
}

Variant BlobValueOf(std::string_view bytes) {
    return Variant::CreateByteArray(
        std::span<const uint8_t>(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size()));
}

// Tries the placeable header first, then the enhanced one, and raises EReadError when neither
// matches. Sizes come out in pixels at 96 per inch.
TMetafileHeaderInfo ReadMetafileHeader(std::string_view bytes) {
    TMetafileHeaderInfo info;
    if (TPlaceableMetaHeader header; GetPlaceableMetaFileHeader(bytes, header)) {
        // Goes through hundredths of a millimetre, rounding at each step. With 1440 units per
        // inch, a side of 720 units gives 720 * 2540 / 1440 = 1270, then 1270 * 96 / 2540 = 48
        // pixels. The absolute value allows bounds given in reverse.
        const auto side = [&](int32_t from, int32_t to) {
            return PictureMulDiv(PictureMulDiv(std::abs(to - from), kHundredthMmPerInch, header.Inch),
                                 kScreenPixelsPerInch, kHundredthMmPerInch);
        };
        info.Size = QSize(side(header.Bounds.Left, header.Bounds.Right),
                          side(header.Bounds.Top, header.Bounds.Bottom));
        return info;
    }
    if (TEnhMetaHeader header; GetEnhMetaFileHeader(bytes, header)) {
        // The frame in hundredths of a millimetre, inclusive.
        const auto side = [](int32_t from, int32_t to) {
            // The subtraction is done in 64 bits because the difference of two 32-bit coordinates
            // may not fit in 32. A span of 2540 gives 96 pixels.
            return PictureMulDiv(std::abs(int64_t(to) - from), kScreenPixelsPerInch, kHundredthMmPerInch);
        };
        info.Size =
            QSize(side(header.Frame.Left, header.Frame.Right), side(header.Frame.Top, header.Frame.Bottom));
        // This flag later decides between the .emf and .wmf extensions and between the two
        // clipboard formats.
        info.Enhanced = true;
        return info;
    }
    InvalidMetafile();
}

// ---- TPictureGraphic

TPictureGraphic::TPictureGraphic(TPictureGraphicKind kind, std::string bytes)
    : kind_(kind), figure_(DecodedPictureFigure(kind, std::move(bytes))) {
    // A metafile takes its size from its header, since it may have no drawable image to measure.
    // Other kinds are measured from the decoded image.
    if (kind_ == TPictureGraphicKind::pgMetafile) {
        const TMetafileHeaderInfo info = ReadMetafileHeader(figure_.Bytes());
        size_ = info.Size;
        enhanced_ = info.Enhanced;
    } else {
        size_ = figure_.Image().size();
    }
}

std::unique_ptr<TPictureGraphic> TPictureGraphic::FromImage(TPictureGraphicKind kind, const QImage& image) {
    // The bytes are a bitmap file whatever kind is passed, so only the two bitmap kinds make sense
    // here.
    return std::make_unique<TPictureGraphic>(kind, BitmapFileOf(image));
}

// ---- values

std::unique_ptr<TPictureGraphic> ReadPictureValue(const Variant& value) {
    // An empty or Null value, and one with zero bytes, all mean no picture and are not errors.
    if (value.Deref().IsEmptyOrNull()) return nullptr;
    std::string bytes = BlobValueBytes(value);
    if (bytes.empty()) return nullptr;
    if (const std::optional<TPictureValueParts> parts = SplitPictureValue(bytes)) {
        for (const TPictureValueKind& kind : kPictureValueKinds)
            if (kind.Code == parts->Kind)
                return std::make_unique<TPictureGraphic>(kind.ReadAs, std::string(parts->Data));
    }
    // Bytes without a recognised prefix, or with an unknown kind code, are tried whole as a bare
    // bitmap file. If they are not one, the constructor raises.
    return std::make_unique<TPictureGraphic>(TPictureGraphicKind::pgBitmap, std::move(bytes));
}

std::string PictureValueBytes(const TPictureGraphic& graphic) {
    for (const TPictureValueKind& kind : kPictureValueKinds) {
        // The graphic's kind selects the code written in front of its bytes, so ReadPictureValue
        // can find the same table row again.
        if (kind.WrittenFrom != graphic.Kind()) continue;
        return JoinPictureValue(kind.Code, graphic.Bytes());
    }
    throw Exception(kPictureFormatNotSupported);
}

Variant WritePictureValue(const TPictureGraphic* graphic) {
    if (!graphic) return Variant::Null();
    return BlobValueOf(PictureValueBytes(*graphic));
}

// ---- files

std::unique_ptr<TPictureGraphic> LoadPictureFile(const std::string& fileName) {
    // The kind comes from the extension, not from the contents, so an unsupported extension is
    // refused before the file is opened.
    const std::string ext = LowerExtension(fileName);
    struct TPictureFileKind {
        std::string_view Ext;
        TPictureGraphicKind Kind;
    };
    static constexpr std::array<TPictureFileKind, 7> kinds{{
        {".bmp", TPictureGraphicKind::pgBitmap},
        {".ico", TPictureGraphicKind::pgIcon},
        {".emf", TPictureGraphicKind::pgMetafile},
        {".wmf", TPictureGraphicKind::pgMetafile},
        {".png", TPictureGraphicKind::pgPngBitmap},
        {".jpg", TPictureGraphicKind::pgJpeg},
        {".jpeg", TPictureGraphicKind::pgJpeg},
    }};
    for (const TPictureFileKind& kind : kinds) {
        if (kind.Ext != ext) continue;
        TMemoryStream file;
        file.LoadFromFile(fileName);
        // The bytes are copied out of the stream, which ends with this pass of the loop. The PNG
        // case keeps its kind although it holds bitmap bytes, so its value is written with the PNG
        // code.
        std::string bytes(reinterpret_cast<const char*>(file.Memory()), size_t(file.Size()));
        // A PNG picture is held as a bitmap.
        if (kind.Kind == TPictureGraphicKind::pgPngBitmap)
            return TPictureGraphic::FromImage(kind.Kind, DecodeImageBytes(bytes, "PNG"));
        return std::make_unique<TPictureGraphic>(kind.Kind, std::move(bytes));
    }
    throw Exception(kPictureFormatNotSupported);
}

std::string PictureSaveFileName(const TPictureGraphic& graphic, const std::string& fileName) {
    std::string_view ext;
    // The extension follows the format of the bytes held, which is why both bitmap kinds give
    // .bmp.
    switch (graphic.Kind()) {
    case TPictureGraphicKind::pgBitmap:
    case TPictureGraphicKind::pgPngBitmap:
        ext = ".bmp";
        break;
    case TPictureGraphicKind::pgIcon:
        ext = ".ico";
        break;
    case TPictureGraphicKind::pgMetafile:
        ext = graphic.Enhanced() ? ".emf" : ".wmf";
        break;
    case TPictureGraphicKind::pgJpeg:
        break;
    }
    // Only a JPEG gets here with no extension and keeps the name as typed. A bitmap saved as
    // "plan.png" becomes "plan.bmp".
    if (ext.empty()) return fileName;
    return std::filesystem::path(fileName).replace_extension(ext).string();
}

void SavePictureFile(const TPictureGraphic& graphic, const std::string& fileName) {
    TMemoryStream file;
    // Writes the held bytes without encoding them again; the caller picks a fitting name with
    // PictureSaveFileName.
    file.WriteBuffer(graphic.Bytes());
    file.SaveToFile(fileName);
}

// ---- clipboard

void CopyPictureToClipboard(const TPictureGraphic& graphic) {
    TWinClipboard& clipboard = WinClipboard();
    // Lives to the end of the function, so everything put below falls within one opening.
    const TClipboardOpening opening(clipboard);
    if (graphic.Kind() == TPictureGraphicKind::pgMetafile) {
        if (graphic.Enhanced()) {
            clipboard.PutMetafile(graphic.Bytes());
        } else {
            // The old contents must go before the first block is put, or they would stay beside
            // the new picture.
            clipboard.EmptyOnce();
            clipboard.PutBuffer(RegisterClipboardFormat(kClipboardPlaceableMetafileFormat),
                                graphic.Bytes().data(), graphic.Bytes().size());
        }
        return;
    }
    // Both encodings are made before the clipboard is emptied, so a picture that cannot be written
    // as a bitmap leaves the old contents in place. Bitmap-based graphics already hold the needed
    // bytes.
    const std::string bitmap = graphic.IsBitmapBased() ? graphic.Bytes() : BitmapFileOf(graphic.Image());
    QByteArray png;
    QBuffer buffer(&png);
    buffer.open(QIODevice::WriteOnly);
    graphic.Image().save(&buffer, "PNG");
    clipboard.EmptyOnce();
    clipboard.PutBuffer(RegisterClipboardFormat(kClipboardBitmapFormat), bitmap.data(), bitmap.size());
    clipboard.PutBuffer(RegisterClipboardFormat(kClipboardPngFormat), png.constData(), size_t(png.size()));
}

bool ClipboardHasPicture() {
    TWinClipboard& clipboard = WinClipboard();
    // Lists the same formats that PastePictureFromClipboard tries; the two must be changed
    // together.
    for (const std::string_view name : {kClipboardBitmapFormat, kClipboardPngFormat, kClipboardMetafileFormat,
                                        kClipboardPlaceableMetafileFormat})
        if (clipboard.HasFormat(RegisterClipboardFormat(name))) return true;
    return false;
}

std::unique_ptr<TPictureGraphic> PastePictureFromClipboard() {
    TWinClipboard& clipboard = WinClipboard();
    const TClipboardOpening opening(clipboard);
    TClipboardStore& store = Clipboard();
    // The first format present wins, in the order bitmap, PNG, then the metafiles. If its data
    // cannot be decoded the error is raised and the later formats are not tried.
    if (std::optional<std::string> bmp = ClipboardBlockText(store, kClipboardBitmapFormat))
        return std::make_unique<TPictureGraphic>(TPictureGraphicKind::pgBitmap, std::move(*bmp));
    // Unlike a PNG file, a pasted PNG becomes a plain bitmap kind and is later stored under the
    // bitmap code.
    if (std::optional<std::string> png = ClipboardBlockText(store, kClipboardPngFormat))
        return TPictureGraphic::FromImage(TPictureGraphicKind::pgBitmap, DecodeImageBytes(*png, "PNG"));
    for (const std::string_view name : {kClipboardMetafileFormat, kClipboardPlaceableMetafileFormat})
        if (std::optional<std::string> metafile = ClipboardBlockText(store, name))
            return std::make_unique<TPictureGraphic>(TPictureGraphicKind::pgMetafile, std::move(*metafile));
    return nullptr;
}

// ---- layout

TPictureLayout PictureLayout(QSize picture, QSize client, bool stretchDown) {
    // The comparison is strict, so a picture exactly as large as the client area, or equal in one
    // direction, does not count as fitting.
    const bool fits = picture.width() < client.width() && picture.height() < client.height();
    TPictureLayout layout;
    if (stretchDown) {
        layout.Proportional = true;
        layout.Center = true;
        // Stretching applies only when the picture does not fit, so a small picture is centred at
        // its own size and not enlarged.
        layout.Stretch = !fits;
    } else if (fits) {
        layout.Proportional = true;
        layout.Center = true;
    } else {
        // Too large and not to be shrunk: the image takes the picture's full size and the box
        // scrolls over it.
        layout.AutoSize = true;
        layout.FillBox = false;
    }
    return layout;
}

QRect PictureDestRect(QSize picture, QSize image, const TPictureLayout& layout) {
    int w = picture.width(), h = picture.height();
    const int cw = image.width(), ch = image.height();
    // A proportional picture that is larger than the image is shrunk even when Stretch is off.
    if (layout.Stretch || (layout.Proportional && (w > cw || h > ch))) {
        if (layout.Proportional && w > 0 && h > 0) {
            const double aspect = double(w) / h;
            // The longer side is fitted first, and the other follows from the aspect. A 400 by 200
            // picture in 100 by 100 becomes 100 by 50.
            if (w > h) {
                w = cw;
                h = int(cw / aspect);
                // Fitting the longer side may overflow the other one, which then decides. For 400
                // by 300 in 200 by 100, width 200 would need height 150, so the height becomes 100
                // and the width 133.
                if (h > ch) {
                    h = ch;
                    w = int(ch * aspect);
                }
            } else {
                h = ch;
                w = int(ch * aspect);
                if (w > cw) {
                    w = cw;
                    h = int(cw / aspect);
                }
            }
        } else {
            // Without proportions, or with a side of zero that has no usable aspect, the whole
            // image rectangle is filled.
            w = cw;
            h = ch;
        }
    }
    QRect rect(0, 0, w, h);
    // The free space is halved in whole pixels: a width of 133 in 200 starts at 67 / 2 = 33.
    if (layout.Center) rect.translate((cw - w) / 2, (ch - h) / 2);
    return rect;
}

} // namespace korvo

// Picture attribute values and the graphic the picture window holds.
//
// A Picture value is a byte array (null: no picture). The writer puts an
// 8-byte header before the graphic's own file bytes:
//   0  word   signature, 1
//   2  word   kind: 0xAF01 icon, 0xAF02 metafile, 0xAF03 JPEG image,
//             0xAF04 picture read from a PNG file (held as a bitmap file),
//             0x0100 bitmap
//   4  dword  data length N (all little-endian)
//   8  N      an icon file, a metafile (enhanced or placeable, as held), a
//             JPEG file or a bitmap file
// The reader takes a value with signature 1, one of the kinds and a length
// that matches the value's size as that kind (0xAF04 as a bitmap); anything
// else is read whole as a bitmap file. Bytes a reader refuses raise EReadError.
//
// Icons, bitmaps and JPEG images are decoded by Qt's readers, metafiles
// drawn by the canvas's players (the picture figures' graphic); a metafile
// keeps its bytes, and its size is its header's. Qt GUI only, no windows.
#pragma once

#include <QImage>
#include <QRect>
#include <QSize>

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "figures/PictureFigures.h"
#include "platform/Variant.h"

namespace korvo {

// The kinds beyond the picture figure's (layouts/PictureFigures.h).
constexpr uint16_t kPictureValueJpeg = 0xAF03, kPictureValuePng = 0xAF04;

// The graphic classes a picture holds.
enum class TPictureGraphicKind : uint8_t { pgIcon, pgMetafile, pgJpeg, pgPngBitmap, pgBitmap };

// The bytes of a binary attribute value: a byte array, or a string's bytes;
// none for null and empty. Any other variant raises EVariantError.
std::string BlobValueBytes(const Variant& value);
// A byte array holding the bytes.
Variant BlobValueOf(std::string_view bytes);

// The size in pixels (96 per inch) that a metafile's header gives, and
// whether it is an enhanced metafile. A placeable WMF header (with its
// checksum) or an EMF header is required; the lengths it gives are checked
// against the bytes. Anything else raises EReadError.
struct TMetafileHeaderInfo {
    QSize Size;
    bool Enhanced = false;
};
TMetafileHeaderInfo ReadMetafileHeader(std::string_view bytes);

// One graphic as its file bytes, decoded for showing.
class TPictureGraphic {
public:
    // Decodes the bytes as that kind (pgPngBitmap: a bitmap file); raises
    // EReadError for bytes the reader refuses.
    TPictureGraphic(TPictureGraphicKind kind, std::string bytes);
    // A bitmap file written from the image (pgBitmap or pgPngBitmap).
    static std::unique_ptr<TPictureGraphic> FromImage(TPictureGraphicKind kind, const QImage& image);

    TPictureGraphicKind Kind() const { return kind_; }
    const std::string& Bytes() const { return figure_.Bytes(); }
    // A metafile drawn at its size; null for one that cannot be drawn.
    const QImage& Image() const { return figure_.Image(); }
    // Pixels; a metafile's from its header.
    QSize Size() const { return size_; }
    bool Enhanced() const { return enhanced_; }
    bool IsBitmapBased() const {
        return kind_ == TPictureGraphicKind::pgBitmap || kind_ == TPictureGraphicKind::pgPngBitmap;
    }

private:
    TPictureGraphicKind kind_;
    TFigureGraphic figure_;
    QSize size_;
    bool enhanced_ = false;
};

// Nil for null, empty and an empty array; otherwise the graphic in the
// reader's order. A variant that is no byte array (nor string) raises EVariantError.
std::unique_ptr<TPictureGraphic> ReadPictureValue(const Variant& value);
// Null without a graphic, else the header and the data as a byte array.
Variant WritePictureValue(const TPictureGraphic* graphic);
// The value's bytes (header and data) of a graphic.
std::string PictureValueBytes(const TPictureGraphic& graphic);

// A picture file by its extension: .bmp, .ico, .emf, .wmf, .png (kept as a
// bitmap) and .jpg/.jpeg; "Формат не поддерживается" for any other.
std::unique_ptr<TPictureGraphic> LoadPictureFile(const std::string& fileName);
// The name with the extension the graphic forces: .bmp for bitmaps, .ico for
// icons, .emf or .wmf for metafiles; a JPEG image keeps the typed name.
std::string PictureSaveFileName(const TPictureGraphic& graphic, const std::string& fileName);
// Writes the graphic's bytes to the file.
void SavePictureFile(const TPictureGraphic& graphic, const std::string& fileName);

// The clipboard: a bitmap travels as a bitmap file under "image/bmp" (with
// a PNG copy under "image/png" for other programs), an enhanced metafile
// under "image/x-emf" and a placeable metafile under "image/x-wmf".
void CopyPictureToClipboard(const TPictureGraphic& graphic);
// Whether the clipboard offers a bitmap, a metafile picture or an enhanced metafile.
bool ClipboardHasPicture();
// The clipboard's picture (a bitmap, else a metafile); nil without one.
std::unique_ptr<TPictureGraphic> PastePictureFromClipboard();

// How the picture window shows a picture of a size in a scroll box of a
// client size. Fits: both sides smaller than the box's. With stretching on
// the image fills the box, proportional and centred, stretched only when
// the picture does not fit; with it off a fitting picture fills the box
// centred, and a larger one is shown at its natural size, scrollable.
struct TPictureLayout {
    bool AutoSize = false;    // the image takes the picture's size
    bool FillBox = true;      // the image fills the scroll box's client
    bool Stretch = false;
    bool Proportional = false;
    bool Center = false;
};
TPictureLayout PictureLayout(QSize picture, QSize client, bool stretchDown);
// Where an image of the layout draws a picture inside its own rectangle:
// stretched (kept proportional when asked) or, when proportional, shrunk to
// fit; centred when asked, else at the top left.
QRect PictureDestRect(QSize picture, QSize image, const TPictureLayout& layout);

} // namespace korvo

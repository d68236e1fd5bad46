// Saving pictures to image files. An image file text is a file name
// optionally followed by "?" and name=value options joined by "&" (names
// without regard to case), for example "map.jpg?QUALITY=80&GRAYSCALE=true";
// its extension chooses BMP, JPEG, GIF, EMF or PNG. JPEG goes through
// libjpeg, PNG through libpng, GIF through our own GIF87a writer: the image
// reduced to 256 colours and LZW-coded in 255-byte sub-blocks. A library's
// error becomes an exception raised outside the library's calls; files and
// temporary objects are freed on every path. EMF files are the callers'.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "base/ArrayUtils.h"
#include "platform/gdi/Canvas.h"

namespace korvo {

class TDIBBitmap;
class TStream;

// The kind of an image file.
enum TZeImageDataType : int32_t { zeidBmp = 0, zeidJpeg = 1, zeidGif = 2, zeidEmf = 3, zeidPng = 4 };

// The type of the file name's extension; any other raises
// "Ошибка формирования растрового файла: неизвестный тип файла (...)".
TZeImageDataType ImageDataTypeFromFileName(std::string_view fileSpec);
// pf24bit for JPEG, else defaultFormat.
uint8_t ImagePixelFormatForDataType(TZeImageDataType dataType, uint8_t defaultFormat);
// The part before "?" with %NAME% environment references expanded.
std::string ExtractImageFileName(std::string_view fileSpec);
// The name=value items after "?" (none without them).
void ParseImageFileOptions(std::string_view fileSpec, TStrDictionary& options);

// The JPEG compressor's settings and the writer of a DIB's rows.
class TJPEGImageStream {
public:
    uint8_t Quality = 90;
    bool Grayscale = false;
    bool Progressive = false;

    // "QUALITY" and "GRAYSCALE" over the current settings.
    void ApplyOptions(const TStrDictionary& options);
    void SaveToFile(const std::string& fileName, TDIBBitmap& bitmap);
    // The rows top first, as blue, green, red bytes; a bitmap of another
    // format than 24 bits goes through a 24-bit copy.
    void SaveToStream(TStream& stream, TDIBBitmap& bitmap);
};

void SaveBitmapToJpegStream(TBitmap& bitmap, TStream& stream, const TStrDictionary& options);

// The compression level PNG files get without a valid "CompressionLevel":
// zlib's own default, its balance of speed and size.
constexpr int kPngDefaultCompressionLevel = 6;

struct TPngSaveOptions {
    int CompressionLevel = kPngDefaultCompressionLevel;
    bool Transparent = false;
    TColor TransparentColor = clNone;
};
// "CompressionLevel" when 0 to 9; "TransparentColor" as a colour text.
TPngSaveOptions PngSaveOptionsFrom(const TStrDictionary& options);

void SaveBitmapToPngFile(HBITMAP bitmap, const std::string& fileSpec);
void SaveBitmapToPngStream(HBITMAP bitmap, TStream& stream, const TStrDictionary& options);

// The name is used whole (no options).
void SaveBitmapToGifFile(HBITMAP bitmap, const std::string& fileName);
void SaveBitmapToGifStream(HBITMAP bitmap, TStream& stream);
// The GIF87a file of an 8-bit image: rows of width indexes, top first, each
// stride bytes apart; palette: 256 colours. A side above 65535 is refused.
void WriteGifImage(TStream& stream, const uint8_t* indexes, int width, int height, int64_t stride,
                   const RGBQUAD* palette);

// A graphic object of one image type: the bitmap (not owned) it writes, or
// for EMF the metafile's bytes as the caller made them.
class TImageGraphic {
public:
    explicit TImageGraphic(TZeImageDataType dataType) : dataType_(dataType) {}
    TZeImageDataType DataType() const { return dataType_; }
    void SetBitmap(HBITMAP bitmap) { bitmap_ = bitmap; }
    void SetMetafile(std::string bytes) { metafile_ = std::move(bytes); }
    void SaveToStream(TStream& stream, const TStrDictionary& options) const;

private:
    TZeImageDataType dataType_;
    HBITMAP bitmap_ = 0;
    std::string metafile_;
};

// "Unknown TZeImageDataType value, current value = %d" for other values.
std::unique_ptr<TImageGraphic> CreateGraphicForImageDataType(int32_t dataType);

} // namespace korvo

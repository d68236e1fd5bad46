// Image file texts (name and options), the graphic objects per image type and the
// GIF87a writer with its LZW coder (see the header).
#include "render/ImageFiles.h"

#include <QImage>

#include <array>
#include <cstring>

#include "base/XStrUtils.h"
#include "base/ZeSysUtils.h"
#include "platform/CodePages.h"
#include "platform/Exceptions.h"
#include "platform/Streams.h"
#include "platform/SysUtils.h"
#include "render/DibBitmaps.h"
#include "render/GraphicUtils.h"

namespace korvo {

// ---- File names and options

namespace {

// Without a "?" the search gives npos and substr keeps the whole text. The result is a view into
// the caller's text, so it must not outlive it.
std::string_view ImageFileNamePart(std::string_view fileSpec) {
    return fileSpec.substr(0, fileSpec.find('?'));
}

} // namespace

// The options are cut off first, so a dot in an option value cannot pass for the extension. The
// remaining name must end in one of the listed extensions, in either case.
TZeImageDataType ImageDataTypeFromFileName(std::string_view fileSpec) {
    struct TExtensionType {
        std::string_view Extension;
        TZeImageDataType Type;
    };
    static constexpr TExtensionType kTypes[] = {{".BMP", zeidBmp}, {".JPG", zeidJpeg}, {".JPEG", zeidJpeg},
                                                {".GIF", zeidGif}, {".EMF", zeidEmf},   {".PNG", zeidPng}};
    const std::string_view name = ImageFileNamePart(fileSpec);
    // Searching for separators as well as the dot keeps a dot in a folder name out: for
    // "maps.v2/plan" the last hit is the slash, the extension stays empty, no entry matches and
    // the exception is raised.
    const size_t dot = name.find_last_of("./\\");
    const std::string extension =
        dot != std::string_view::npos && name[dot] == '.' ? AnsiUpperCase(name.substr(dot)) : std::string();
    for (const TExtensionType& entry : kTypes)
        if (entry.Extension == extension) return entry.Type;
    throw Exception("Ошибка формирования растрового файла: неизвестный тип файла (допускаются \"BMP\", \"JPG\", "
                    "\"JPEG\", \"EMF\")");
}

uint8_t ImagePixelFormatForDataType(TZeImageDataType dataType, uint8_t defaultFormat) {
    return dataType == zeidJpeg ? pf24bit : defaultFormat;
}

std::string ExtractImageFileName(std::string_view fileSpec) {
    return ExpandEnvVars(ImageFileNamePart(fileSpec));
}

// For "map.jpg?QUALITY=80&x&GRAYSCALE=true" the part after "?" splits into three items; "x" is
// dropped and two options remain. Init runs before the early return, so a text without "?" also
// resets the dictionary.
void ParseImageFileOptions(std::string_view fileSpec, TStrDictionary& options) {
    options.Init(0);
    TStrDictionary parts;
    parts.Split(fileSpec, "?");
    if (parts.GetCount() < 2) return;
    TStrDictionary items;
    items.Split(parts.GetItem(1), "&");
    // An item without "=" names no option.
    for (int32_t i = 0; i < items.GetCount(); ++i)
        if (items.GetItem(i).find('=') != std::string::npos) options.Add(items.GetItem(i));
}

// ---- Options of the writers

void TJPEGImageStream::ApplyOptions(const TStrDictionary& options) {
    if (options.HasName("QUALITY")) {
        // Parsed as a 32-bit number and range-checked before it is narrowed: 300 cast straight to
        // uint8_t would become 44 and look valid. A value out of range leaves the current Quality.
        const int32_t quality = StrToIntDef(options.GetValueByName("QUALITY", ""), Quality);
        // The compressor takes 1 to 100.
        if (quality >= 1 && quality <= 100) Quality = uint8_t(quality);
    }
    if (options.HasName("GRAYSCALE")) {
        const std::string value = options.GetValueByName("GRAYSCALE", "");
        // "TRUE" in any case is accepted directly; other texts go to XStrToBoolDef, with the
        // current setting as its default.
        Grayscale = AnsiSameText(value, "TRUE") || XStrToBoolDef(value, Grayscale);
    }
}

TPngSaveOptions PngSaveOptionsFrom(const TStrDictionary& options) {
    TPngSaveOptions result;
    const int32_t level =
        StrToIntDef(options.GetValueByName("CompressionLevel", ""), result.CompressionLevel);
    // Only zlib's levels 0 to 9 replace the default, so "CompressionLevel=12" leaves 6.
    if (level >= 0 && level <= 9) result.CompressionLevel = level;
    // Naming the option is what turns transparency on; without it the colour stays clNone and
    // Transparent stays false.
    if (options.HasName("TransparentColor")) {
        result.Transparent = true;
        result.TransparentColor = TextToColor(options.GetValueByName("TransparentColor", ""));
    }
    return result;
}

// ---- Graphic objects

void TImageGraphic::SaveToStream(TStream& stream, const TStrDictionary& options) const {
    // A metafile is written as the bytes it was given and needs no bitmap, so this case must
    // return before the assertion below.
    if (dataType_ == zeidEmf) {
        stream.WriteBuffer(metafile_);
        return;
    }
    KORVO_ASSERT(bitmap_ != 0);
    switch (dataType_) {
    case zeidBmp: {
        TDIBBitmap copy;
        // BMP and JPEG are written from a 24-bit copy, so the caller's bitmap is left as it is.
        // Only the JPEG and PNG branches read the options.
        copy.AssignConverted(bitmap_, 96, 96, pf24bit);
        copy.WriteBmp(stream);
        break;
    }
    case zeidJpeg: {
        TJPEGImageStream jpeg;
        jpeg.ApplyOptions(options);
        TDIBBitmap copy;
        copy.AssignConverted(bitmap_, 96, 96, pf24bit);
        jpeg.SaveToStream(stream, copy);
        break;
    }
    case zeidGif: SaveBitmapToGifStream(bitmap_, stream); break;
    default: SaveBitmapToPngStream(bitmap_, stream, options); break;
    }
}

std::unique_ptr<TImageGraphic> CreateGraphicForImageDataType(int32_t dataType) {
    // The check is made on the plain integer, before the cast to the enumeration. The enumerators
    // run from 0 to 4 without a gap, so two comparisons cover them.
    if (dataType < zeidBmp || dataType > zeidPng)
        throw Exception(Format("Unknown TZeImageDataType value, current value = %d", {dataType}));
    return std::make_unique<TImageGraphic>(TZeImageDataType(dataType));
}

void SaveBitmapToJpegStream(TBitmap& bitmap, TStream& stream, const TStrDictionary& options) {
    TJPEGImageStream jpeg;
    jpeg.ApplyOptions(options);
    TDIBBitmap copy;
    copy.AssignConverted(bitmap.Handle(), 96, 96, pf24bit);
    jpeg.SaveToStream(stream, copy);
}

// ---- GIF

namespace {

constexpr int kGifHashSize = 5101;
// With 8-bit pixels, codes 0 to 255 stand for the palette indexes themselves; the two control
// codes follow, and 258 is the first code free for a dictionary entry.
constexpr int kGifClearCode = 256, kGifEndCode = 257, kGifFirstCode = 258;
constexpr int kGifMaxBits = 12, kGifMaxCode = 4095;
// The largest side the 16-bit fields of the file hold.
constexpr int kGifMaxSide = 65535;

// Codes packed from the least significant bit into 255-byte sub-blocks.
class TGifCodeWriter {
public:
    explicit TGifCodeWriter(TStream& stream) : stream_(stream) {}

    // New bits go above the pending ones, and whole bytes leave from the bottom. Put(256, 9) emits
    // 0x00 and keeps one bit, 1; Put(5, 9) then makes 1 | 5 << 1 = 11, emits 0x0B and keeps two
    // zero bits. At most 7 bits wait between calls, so a 12-bit code needs 19 of the 32.
    void Put(int code, int bits) {
        accumulator_ |= uint32_t(code) << pending_;
        pending_ += bits;
        while (pending_ >= 8) {
            PutByte(uint8_t(accumulator_));
            accumulator_ >>= 8;
            pending_ -= 8;
        }
    }
    // The remaining bits as one last byte, then the pending sub-block.
    void Finish() {
        if (pending_ > 0) PutByte(uint8_t(accumulator_));
        accumulator_ = 0;
        pending_ = 0;
        if (count_ > 0) FlushBlock();
    }

private:
    void PutByte(uint8_t byte) {
        // Byte 0 of the block is kept for the length, so data starts at index 1, and 255 data
        // bytes fill the array exactly.
        block_[1 + count_++] = byte;
        if (count_ == 255) FlushBlock();
    }
    void FlushBlock() {
        block_[0] = uint8_t(count_);
        stream_.WriteBuffer(block_.data(), count_ + 1);
        count_ = 0;
    }

    TStream& stream_;
    std::array<uint8_t, 256> block_{};
    int count_ = 0;
    uint32_t accumulator_ = 0;
    int pending_ = 0;
};

// The dictionary: (prefix, character) -> code in an open-addressed table.
class TGifDictionary {
public:
    TGifDictionary() { Clear(); }
    // A negative code marks a slot as empty. The prefixes and characters may stay stale, because
    // Find looks at them only where the code is not negative.
    void Clear() { codes_.fill(-1); }

    // The slot of (prefix, c): the entry's or the empty one where it goes.
    int Find(int prefix, uint8_t c) const {
        // Both operands are below 4096, so the first index is too and lies within the table. For
        // prefix 300 and character 2 it is 300 ^ 32 = 268, with step 4833; a collision moves on to
        // 268 - 4833 + 5101 = 536.
        int index = prefix ^ (int(c) << 4);
        const int step = index == 0 ? 1 : kGifHashSize - index;
        // The loop ends because the table cannot fill: codes 258 to 4095 give at most 3838 entries
        // in 5101 slots. As 5101 is prime, any step from 1 to 5100 reaches every slot.
        while (codes_[index] >= 0 && (prefixes_[index] != prefix || chars_[index] != c)) {
            index -= step;
            if (index < 0) index += kGifHashSize;
        }
        return index;
    }
    int CodeAt(int slot) const { return codes_[slot]; }
    void Store(int slot, int prefix, uint8_t c, int code) {
        codes_[slot] = int16_t(code);
        prefixes_[slot] = int16_t(prefix);
        chars_[slot] = c;
    }

private:
    std::array<int16_t, kGifHashSize> codes_;
    std::array<int16_t, kGifHashSize> prefixes_{};
    std::array<uint8_t, kGifHashSize> chars_{};
};

void WriteGifWord(TStream& stream, int value) {
    const uint8_t bytes[2] = {uint8_t(value), uint8_t(value >> 8)};
    stream.WriteBuffer(bytes, 2);
}

// The prefix carries over from one row to the next, so strings run across row ends and the image
// is coded as one sequence. The first pixel seeds the prefix, which is why row 0 starts at x = 1;
// the caller must pass at least one pixel.
void WriteGifLzw(TStream& stream, const uint8_t* indexes, int width, int height, int64_t stride) {
    TGifCodeWriter writer(stream);
    auto dictionary = std::make_unique<TGifDictionary>();
    int bits = 9, limit = 512, next = kGifFirstCode;
    writer.Put(kGifClearCode, bits);
    int prefix = indexes[0];
    for (int y = 0; y < height; ++y) {
        const uint8_t* row = indexes + stride * y;
        for (int x = y == 0 ? 1 : 0; x < width; ++x) {
            const uint8_t c = row[x];
            const int slot = dictionary->Find(prefix, c);
            if (dictionary->CodeAt(slot) >= 0) {
                prefix = dictionary->CodeAt(slot);
                continue;
            }
            dictionary->Store(slot, prefix, c, next);
            writer.Put(prefix, bits);
            prefix = c;
            // A reader's dictionary lags one entry behind this one, so the width grows only after
            // code 512 itself is stored, when next becomes 513. The same holds at 1024 and 2048.
            // At 12 bits the limit is 4095, since no wider code exists: storing 4095 makes next
            // 4096 and forces a clear.
            if (++next <= limit) continue;
            if (bits == kGifMaxBits) {
                // The clear code still goes out in 12 bits; the width drops to 9 only for the
                // codes after it. The prefix is kept, as its character has not been written yet.
                writer.Put(kGifClearCode, bits);
                dictionary->Clear();
                bits = 9;
                limit = 512;
                next = kGifFirstCode;
            } else if (++bits == kGifMaxBits) {
                limit = kGifMaxCode;
            } else {
                limit *= 2;
            }
        }
    }
    // The end code keeps the width of the last code: where a reader widens
    // after that code, it reads the end code with a zero bit above it (the
    // padding), which is still the end code.
    writer.Put(prefix, bits);
    writer.Put(kGifEndCode, bits);
    writer.Finish();
}

} // namespace

void WriteGifImage(TStream& stream, const uint8_t* indexes, int width, int height, int64_t stride,
                   const RGBQUAD* palette) {
    if (width <= 0 || height <= 0 || width > kGifMaxSide || height > kGifMaxSide)
        throw EInvalidArgument("GIF images are 1 to 65535 pixels wide and high");
    stream.WriteBuffer("GIF87a", 6);
    WriteGifWord(stream, width);
    WriteGifWord(stream, height);
    // 0xF7 announces a global table of 256 colours, so the full 768 bytes must follow even when
    // the image uses fewer.
    const uint8_t screen[3] = {0xF7, 0, 0};
    stream.WriteBuffer(screen, 3);
    std::array<uint8_t, 256 * 3> table{};
    for (int i = 0; i < 256; ++i) {
        table[size_t(i) * 3] = palette[i].rgbRed;
        table[size_t(i) * 3 + 1] = palette[i].rgbGreen;
        table[size_t(i) * 3 + 2] = palette[i].rgbBlue;
    }
    stream.WriteBuffer(table.data(), int64_t(table.size()));
    const uint8_t separator = 0x2C;
    stream.WriteBuffer(&separator, 1);
    WriteGifWord(stream, 0);
    WriteGifWord(stream, 0);
    WriteGifWord(stream, width);
    WriteGifWord(stream, height);
    // No local colour table and no interlacing, then the code size 8, from which a reader derives
    // clear code 256 and a first width of 9 bits. It must agree with the constants used by
    // WriteGifLzw.
    const uint8_t flagsAndCodeSize[2] = {0, 8};
    stream.WriteBuffer(flagsAndCodeSize, 2);
    WriteGifLzw(stream, indexes, width, height, stride);
    // The zero-length sub-block closes the pixel data; 0x3B ends the file.
    const uint8_t end[2] = {0, 0x3B};
    stream.WriteBuffer(end, 2);
}

void SaveBitmapToGifStream(HBITMAP bitmap, TStream& stream) {
    BITMAP info;
    if (!GetObject(bitmap, info)) throw EInvalidArgument("Not a bitmap");
    // Checked here as well as in WriteGifImage, so that an oversized bitmap is refused before it
    // is converted.
    if (info.bmWidth > kGifMaxSide || info.bmHeight > kGifMaxSide)
        throw EInvalidArgument("GIF images are 1 to 65535 pixels wide and high");
    const QImage reduced = BitmapToRGB32Image(bitmap).convertToFormat(QImage::Format_Indexed8,
                                                                      Qt::ThresholdDither | Qt::AvoidDither);
    if (reduced.isNull()) throw EOutOfMemory("Out of memory for a bitmap");
    // Entries beyond the colours of the reduced image stay black. RGBQUAD lists blue first, hence
    // the order of the three calls below.
    std::array<RGBQUAD, 256> palette{};
    const QList<QRgb> colors = reduced.colorTable();
    for (int i = 0; i < 256 && i < colors.size(); ++i)
        palette[size_t(i)] = RGBQUAD{uint8_t(qBlue(colors[i])), uint8_t(qGreen(colors[i])), uint8_t(qRed(colors[i])), 0};
    // Qt pads its rows to 4 bytes, so the stride is passed apart from the width: 5 pixels take 8
    // bytes.
    WriteGifImage(stream, reduced.constBits(), reduced.width(), reduced.height(), reduced.bytesPerLine(),
                  palette.data());
}

void SaveBitmapToGifFile(HBITMAP bitmap, const std::string& fileName) {
    TFileStream file(fileName, fmCreate);
    SaveBitmapToGifStream(bitmap, file);
}

} // namespace korvo

// DIB bitmaps and image files: the file names with options, the DIB layouts and
// BMP offsets, GIF bytes built by hand and decoded by a reference reader of
// our own and by Qt, JPEG and PNG decoded by Qt. With
// KORVO_TEST_KEEP_FILES=<folder> the files written are left there.
#include <gtest/gtest.h>

#include <QImage>

#include <array>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <optional>

#include "base/ArrayUtils.h"
#include "platform/Exceptions.h"
#include "platform/Streams.h"
#include "render/DibBitmaps.h"
#include "render/ImageFiles.h"
#include "support/TestSupport.h"

namespace korvo {
namespace {

using test::HexString;

// Turns the message of a korvo Exception into a plain value, so a wrong text and a missing throw
// both show up as a failed string comparison. An action that returns normally yields "(no error)".
// Exceptions of other types are not caught here and reach the test runner.
std::string ErrorText(const std::function<void()>& action) {
    try {
        action();
    } catch (const Exception& error) {
        return error.Message();
    }
    return "(no error)";
}

// Copies the bytes instead of casting the pointer, because the offset may be unaligned. The bytes
// are taken in the machine's own order, which equals the file's order on a little-endian machine.
// There is no range check: the caller must have offset + 4 bytes in the view.
uint32_t Le32(std::string_view bytes, size_t offset) {
    uint32_t value = 0;
    std::memcpy(&value, bytes.data() + offset, 4);
    return value;
}

// ---- File names and options

TEST(DibBitmapsTest, FileSpecificationTable) {
    struct TCase {
        const char* Text;
        int Quality;
        int CompressionLevel;
        int OptionCount;
    };
    // An unreadable quality falls back to 90, and compression levels 12 and -1 fall back to the
    // default, yet these pairs still count as options. Pieces without "=" are dropped:
    // "?&&QUALITY&" gives a count of 0. Unknown keys are kept, so "compressionlevel=3&x=1" counts
    // 2.
    const TCase cases[] = {
        {"map.JPEG?quality=75", 75, kPngDefaultCompressionLevel, 1},
        {"map.jpg?QUALITY=abc", 90, kPngDefaultCompressionLevel, 1},
        {"map.jpg?", 90, kPngDefaultCompressionLevel, 0},
        {"map.jpg", 90, kPngDefaultCompressionLevel, 0},
        {"map.jpg?&&QUALITY&", 90, kPngDefaultCompressionLevel, 0},
        {"map.png?CompressionLevel=12", 90, kPngDefaultCompressionLevel, 1},
        {"map.png?compressionlevel=3&x=1", 90, 3, 2},
        {"map.png?CompressionLevel=-1", 90, kPngDefaultCompressionLevel, 1},
    };
    for (const TCase& c : cases) {
        TStrDictionary options;
        ParseImageFileOptions(c.Text, options);
        EXPECT_EQ(options.GetCount(), c.OptionCount) << c.Text;
        // Both readers get the same dictionary on each row, which also shows that neither trips
        // over the other's key: a JPEG row must leave the PNG level at its default, and the
        // reverse.
        TJPEGImageStream jpeg;
        jpeg.ApplyOptions(options);
        EXPECT_EQ(jpeg.Quality, c.Quality) << c.Text;
        EXPECT_EQ(PngSaveOptionsFrom(options).CompressionLevel, c.CompressionLevel) << c.Text;
    }

    struct TTypeCase {
        const char* Text;
        TZeImageDataType Type;
    };
    // The extension is compared without regard to case, and it is looked for after the last folder
    // separator and before the "?". So "a.b/c.jpg" is a JPEG and "a.png?q=.tif" is a PNG.
    const TTypeCase types[] = {{"a.bmp", zeidBmp}, {"a.JPEG?x=1", zeidJpeg}, {"a.b/c.jpg", zeidJpeg},
                               {"a.gif", zeidGif}, {"a.Emf", zeidEmf},       {"a.png?q=.tif", zeidPng}};
    for (const TTypeCase& c : types) EXPECT_EQ(ImageDataTypeFromFileName(c.Text), c.Type) << c.Text;
    const std::string unknown = "Ошибка формирования растрового файла: неизвестный тип файла (допускаются \"BMP\", "
                                "\"JPG\", \"JPEG\", \"EMF\")";
    // Names that must fail: an unknown extension, no dot, a bare "jpg", a dot that belongs to the
    // folder, and a last extension "txt" whose options merely end in ".jpg".
    for (const char* name : {"map.tif", "map", "jpg", "dir.png/map", "map.jpg.txt?a=.jpg"})
        EXPECT_EQ(ErrorText([&] { ImageDataTypeFromFileName(name); }), unknown) << name;

    // JPEG has no palette form, so an 8-bit request is raised to 24 bits, while PNG can store
    // indexes and keeps the 8 bits.
    EXPECT_EQ(ImagePixelFormatForDataType(zeidJpeg, pf8bit), pf24bit);
    EXPECT_EQ(ImagePixelFormatForDataType(zeidPng, pf8bit), pf8bit);
    // Values on both sides of the known types are refused, and the message carries the number that
    // was passed.
    EXPECT_EQ(ErrorText([] { CreateGraphicForImageDataType(5); }),
              "Unknown TZeImageDataType value, current value = 5");
    EXPECT_EQ(ErrorText([] { CreateGraphicForImageDataType(-1); }),
              "Unknown TZeImageDataType value, current value = -1");
    EXPECT_EQ(CreateGraphicForImageDataType(zeidGif)->DataType(), zeidGif);
}

TEST(DibBitmapsTest, FileNameExpandsEnvironmentAndGreyscaleReadsBooleans) {
    test::ScopedEnv env("KORVO_IMAGE_TEST_DIR", "/tmp/maps");
    // Two steps happen here: the options from "?" on are cut off, and the %NAME% part is replaced
    // from the environment. A name with neither comes back as it was.
    EXPECT_EQ(ExtractImageFileName("%KORVO_IMAGE_TEST_DIR%/a.jpg?QUALITY=5"), "/tmp/maps/a.jpg");
    EXPECT_EQ(ExtractImageFileName("b.png"), "b.png");

    struct TCase {
        const char* Text;
        bool Start, Grayscale;
    };
    // Where an option is given, Start is the opposite of the expected value, so the row passes
    // just when the option changed the setting. The last row has no option and must leave the
    // earlier true in place.
    const TCase cases[] = {{"a.jpg?GRAYSCALE=True", false, true}, {"a.jpg?grayscale=1", false, true},
                           {"a.jpg?GRAYSCALE=false", true, false},
                           {"a.jpg", true, true}};
    for (const TCase& c : cases) {
        TStrDictionary options;
        ParseImageFileOptions(c.Text, options);
        TJPEGImageStream jpeg;
        jpeg.Grayscale = c.Start;
        jpeg.ApplyOptions(options);
        EXPECT_EQ(jpeg.Grayscale, c.Grayscale) << c.Text;
    }
    // A text that is no Boolean is refused, as the Boolean reader refuses it.
    TStrDictionary options;
    // Parsing takes the text without judging it; the refusal comes later, when ApplyOptions reads
    // the value as a Boolean.
    ParseImageFileOptions("a.jpg?GRAYSCALE=abc", options);
    TJPEGImageStream jpeg;
    EXPECT_THROW(jpeg.ApplyOptions(options), Exception);
}

// ---- DIB layouts

TEST(DibBitmapsTest, OneBitBitmapIsWhiteWithBlackAndWhitePalette) {
    TDIBBitmap dib;
    // 13 pixels at one bit need 2 bytes, padded to a row of 4. The info block is a 40-byte header
    // plus two 4-byte colours, 48 in total.
    dib.AllocateDIB(0, 13, 3, 96, 96, pf1bit, clWhite, clBlack);
    EXPECT_EQ(dib.InfoSize(), 48u);
    EXPECT_EQ(dib.ColorCount(), 2);
    EXPECT_EQ(dib.GetRowSize(), 4);
    EXPECT_EQ(test::ToHex(dib.ColorTable(), 8), test::ToHex(HexString("00000000 FFFFFF00")));
    // White is palette entry 1 and the leftmost pixel is the highest bit, so 13 white pixels are
    // 11111111 11111000. The last three bits lie past the width and are expected to be 0. The two
    // padding bytes are left out of the comparison.
    for (int y = 0; y < 3; ++y) EXPECT_EQ(test::ToHex(dib.GetScanLine(y), 2), "FF F8") << y;
    EXPECT_EQ(GetPixel(dib.DC(), 12, 2), RGB(255, 255, 255));
    // 96 dots per inch divided by 0.0254 is 3779.5 per metre, rounded up to 3780.
    EXPECT_EQ(dib.Info()->bmiHeader.biXPelsPerMeter, 3780);
}

TEST(DibBitmapsTest, InfoSizesFillsAndBadFormats) {
    struct TCase {
        uint8_t Format;
        uint32_t InfoSize;
        int BitCount;
    };
    // With 8 bits the info block is 40 + 256 * 4 = 1064 bytes. The other formats here take 44,
    // four bytes more than the header. 15 and 16 bits per pixel share a bit count of 16, so the
    // bit count alone does not tell them apart.
    const TCase cases[] = {{pf8bit, 1064, 8}, {pf15bit, 44, 16}, {pf16bit, 44, 16}, {pf24bit, 44, 24}, {pf32bit, 44, 32}};
    for (const TCase& c : cases) {
        TDIBBitmap dib;
        dib.AllocateDIB(0, 5, 2, 300, 150, c.Format, RGB(0, 0, 255), clBlack);
        EXPECT_EQ(dib.InfoSize(), c.InfoSize) << int(c.Format);
        EXPECT_EQ(dib.Info()->bmiHeader.biBitCount, c.BitCount);
        // The two resolutions differ, so swapping them would show: 150 / 0.0254 = 5905.5, rounded
        // to 5906.
        EXPECT_EQ(dib.Info()->bmiHeader.biYPelsPerMeter, 5906);
        if (c.Format != pf8bit) {
            EXPECT_EQ(GetPixel(dib.DC(), 4, 1), RGB(0, 0, 255)) << int(c.Format);
        }
    }
    TDIBBitmap device;
    device.AllocateDIB(0, 3, 3, 96, 96, pfDevice, clWhite, clBlack);
    // pfDevice is a request, not a stored format: it is replaced by the format matching the depth
    // of the device context. The same value also comes back from PixelFormatOfDepth for a depth
    // with no format of its own, such as 12.
    EXPECT_EQ(device.PixelFormat(), PixelFormatOfDepth(GetDeviceCaps(device.DC(), BITSPIXEL)));
    EXPECT_NE(device.PixelFormat(), pfDevice);
    EXPECT_EQ(PixelFormatOfDepth(15), pf15bit);
    EXPECT_EQ(PixelFormatOfDepth(12), pfDevice);

    TDIBBitmap dib;
    dib.AllocateDIB(0, 2, 2, 96, 96, pf24bit, RGB(10, 20, 30), clBlack);
    // Pixels lie in memory as blue, green, red: 30, 20, 10 is 1E 14 0A.
    EXPECT_EQ(test::ToHex(dib.GetScanLine(0), 6), "1E 14 0A 1E 14 0A");
    for (uint8_t bad : {pf4bit, uint8_t(9)})
        EXPECT_EQ(ErrorText([&] { dib.AllocateDIB(0, 2, 2, 96, 96, bad, clWhite, clBlack); }), "Invalid pixel format");
    // The bitmap held a valid 2 x 2 image before the refused calls. A failed allocation therefore
    // leaves it empty instead of keeping the old picture, and callers cannot count on the earlier
    // content after an exception.
    EXPECT_FALSE(dib.HasDIB());
    dib.AllocateDIB(0, 2, 2, 96, 96, pf24bit, clWhite, clBlack);
    // Valid rows run from 0 to height - 1, so both -1 and 2 are just outside a bitmap of height 2.
    for (int row : {-1, 2}) EXPECT_EQ(ErrorText([&] { dib.GetScanLine(row); }), "Index out of bound");
    // Zero and negative sides are refused, although a DIB header itself allows a negative height
    // for top-down rows. The last size would need 3 * 2^40 bytes, far more than the 32-bit size
    // fields of a DIB can hold.
    EXPECT_THROW(dib.AllocateDIB(0, 0, 2, 96, 96, pf24bit, clWhite, clBlack), Exception);
    EXPECT_THROW(dib.AllocateDIB(0, 2, -2, 96, 96, pf24bit, clWhite, clBlack), Exception);
    EXPECT_THROW(dib.AllocateDIB(0, 1 << 20, 1 << 20, 96, 96, pf24bit, clWhite, clBlack), Exception);
}

TEST(DibBitmapsTest, BmpFilesPutPixelsAfterTheInfoAndReadBackThroughQt) {
    test::OutputFolder folder;
    struct TCase {
        uint8_t Format;
        uint32_t Offset;
    };
    // The offset is the 14-byte file header plus the info block: 14 + 44 = 58, 14 + 48 = 62 and 14
    // + 1064 = 1078.
    for (const TCase c : {TCase{pf24bit, 58}, TCase{pf1bit, 62}, TCase{pf8bit, 1078}}) {
        TDIBBitmap dib;
        dib.AllocateDIB(0, 7, 5, 96, 96, c.Format, clWhite, clBlack);
        const std::string name = folder / ("layout" + std::to_string(c.Format) + ".bmp");
        dib.SaveToBmpFile(name);
        const std::string bytes = test::ReadFileBytes(name);
        EXPECT_EQ(bytes.substr(0, 2), "BM");
        // The header fields are the file size at 2, the reserved zeros at 6 and the start of the
        // pixels at 10. For 24 bits, rows of 21 bytes are padded to 24, giving 58 + 5 * 24 = 178
        // bytes.
        EXPECT_EQ(Le32(bytes, 2), bytes.size());
        EXPECT_EQ(Le32(bytes, 6), 0u);
        EXPECT_EQ(Le32(bytes, 10), c.Offset) << int(c.Format);
        EXPECT_EQ(bytes.size(), c.Offset + size_t(dib.GetRowSize()) * 5);
    }

    TDIBBitmap dib;
    dib.AllocateDIB(0, 7, 5, 96, 96, pf24bit, clWhite, clBlack);
    // Blue and red change with x, green changes with y, and no value leaves the byte range (200 -
    // 60 = 140 is the lowest red). Flipped rows, mirrored columns or exchanged channels would thus
    // give different colours.
    for (int y = 0; y < 5; ++y)
        for (int x = 0; x < 7; ++x) {
            uint8_t* p = dib.GetScanLine(y) + 3 * x;
            p[0] = uint8_t(30 * x), p[1] = uint8_t(40 * y), p[2] = uint8_t(200 - 10 * x);
        }
    const std::string name = folder / "pixels.bmp";
    dib.SaveToBmpFile(name);
    QImage image;
    ASSERT_TRUE(image.load(QString::fromStdString(name), "BMP"));
    ASSERT_EQ(image.size(), QSize(7, 5));
    // GetScanLine counts rows from the top, as Qt does, so equal coordinates must match whatever
    // the row order in the file. The mask removes Qt's alpha byte from both sides.
    for (int y = 0; y < 5; ++y)
        for (int x = 0; x < 7; ++x)
            EXPECT_EQ(image.pixel(x, y) & 0xFFFFFF, qRgb(200 - 10 * x, 40 * y, 30 * x) & 0xFFFFFFu) << x << "," << y;
}

TEST(DibBitmapsTest, ConversionsKeepThePicture) {
    TDIBBitmap source;
    source.AllocateDIB(0, 6, 4, 120, 72, pf32bit, RGB(0, 128, 255), clBlack);
    // One odd pixel is drawn through the device context, to check that GDI drawing is present in
    // the memory the conversion reads.
    SetPixel(source.DC(), 1, 1, RGB(200, 10, 10));
    TDIBBitmap copy;
    copy.AssignConverted(source, pf24bit);
    EXPECT_EQ(copy.ResolutionX(), 120);
    EXPECT_EQ(copy.ResolutionY(), 72);
    // Row 1 starts with a background pixel, FF 80 00 in blue-green-red order, followed by the
    // drawn pixel, 0A 0A C8.
    EXPECT_EQ(test::ToHex(copy.GetScanLine(1), 6), "FF 80 00 0A 0A C8");

    TDIBBitmap indexed;
    indexed.AllocateDIB(0, 6, 4, 96, 96, pf8bit, clWhite, clBlack);
    copy.CopyTo8Bit(indexed, false);
    // Which index a colour receives is not part of the contract, so the test goes from pixel to
    // index to colour table. The picture has just two colours, and both must survive exactly.
    const RGBQUAD red = indexed.ColorTable()[indexed.GetScanLine(1)[1]];
    const RGBQUAD blue = indexed.ColorTable()[indexed.GetScanLine(3)[5]];
    EXPECT_EQ((std::array<int, 3>{red.rgbRed, red.rgbGreen, red.rgbBlue}), (std::array<int, 3>{200, 10, 10}));
    EXPECT_EQ((std::array<int, 3>{blue.rgbRed, blue.rgbGreen, blue.rgbBlue}), (std::array<int, 3>{0, 128, 255}));
    TMemoryStream dib;
    indexed.WriteDib(dib);
    // WriteDib puts out the info block and the rows without the 14-byte file header: 1064 bytes,
    // then 4 rows of 6 bytes padded to 8.
    EXPECT_EQ(dib.Size(), 1064 + 8 * 4);
}

// ---- GIF

// A GIF reader of our own after the format's rules: the image's indexes and
// the number of entries the dictionary held at each clear after the first.
struct TGifDecoded {
    int Width = 0, Height = 0;
    std::string Palette;
    std::vector<uint8_t> Indexes;
    std::vector<int> ClearsAt;
    // Stays false when the data runs out before code 257 or when decoding stops at an impossible
    // code.
    bool EndSeen = false;
};

// Follows the exact layout the writer produces, not GIF in general: one full-size image with a
// global palette of 256 colours. Layout differences are recorded as failures and reading goes on,
// while a block length past the end makes at() throw.
TGifDecoded DecodeGif(std::string_view bytes) {
    TGifDecoded out;
    EXPECT_EQ(bytes.substr(0, 6), "GIF87a");
    out.Width = uint8_t(bytes[6]) | uint8_t(bytes[7]) << 8;
    out.Height = uint8_t(bytes[8]) | uint8_t(bytes[9]) << 8;
    // F7 is 1 111 0 111 in bits: a global palette is present, and its size field 7 stands for 2^(7
    // + 1) = 256 entries, hence the 768 bytes that follow.
    EXPECT_EQ(test::ToHex(bytes.substr(10, 3)), "F7 00 00");
    out.Palette = std::string(bytes.substr(13, 768));
    size_t pos = 13 + 768;
    // The image block must sit at 0, 0 and repeat the screen's width and height. The closing 00
    // means no palette of its own and no interlacing.
    EXPECT_EQ(test::ToHex(bytes.substr(pos, 10)),
              test::ToHex(HexString("2C 0000 0000") + std::string(bytes.substr(6, 4)) + HexString("00")));
    pos += 10;
    // A minimum code size of 8 fixes the special codes, 256 for clear and 257 for end, and makes
    // the first codes 9 bits wide.
    EXPECT_EQ(uint8_t(bytes[pos++]), 8);
    std::string data;
    // The data comes in blocks led by a length byte, and a length of 0 ends them. The blocks are
    // joined before decoding because a code may start in one block and finish in the next.
    while (uint8_t length = uint8_t(bytes.at(pos++))) {
        data += bytes.substr(pos, length);
        pos += length;
    }
    EXPECT_EQ(bytes.substr(pos), "\x3B");

    std::vector<std::vector<uint8_t>> table;
    auto reset = [&] {
        // The two empty entries hold the places of codes 256 and 257, so the table's size equals
        // the number of the next new code, 258 at the start.
        table.assign(258, {});
        for (int i = 0; i < 256; ++i) table[size_t(i)] = {uint8_t(i)};
    };
    reset();
    size_t bit = 0;
    int width = 9;
    std::optional<std::vector<uint8_t>> previous;
    bool first = true;
    while (bit + size_t(width) <= data.size() * 8) {
        int code = 0;
        // Codes are packed from the lowest bit up, and the first bit read is the lowest bit of the
        // code.
        for (int i = 0; i < width; ++i, ++bit) code |= ((uint8_t(data[bit / 8]) >> (bit % 8)) & 1) << i;
        if (code == 256) {
            // The clear that opens the data is not recorded, since no dictionary was filled before
            // it.
            if (!first) out.ClearsAt.push_back(int(table.size()));
            first = false;
            reset();
            width = 9;
            // After a clear the next code has no predecessor and must not add an entry.
            previous.reset();
            continue;
        }
        if (code == 257) {
            out.EndSeen = true;
            // After the end code, just the padding of the last byte may remain.
            EXPECT_LT(data.size() * 8 - bit, 8u) << "bits after the end code";
            break;
        }
        // A code equal to the table's size names the entry the writer made one step earlier.
        // Pixels 5 5 5 come as codes 5 and 258 while the table holds 258 entries: the missing
        // entry is the previous string plus its own first pixel, {5, 5}.
        std::vector<uint8_t> entry;
        if (code < int(table.size())) entry = table[size_t(code)];
        else if (code == int(table.size()) && previous) (entry = *previous).push_back((*previous)[0]);
        else {
            ADD_FAILURE() << "code " << code << " beyond the dictionary of " << table.size();
            break;
        }
        // The new entry is the previous string plus the first pixel of this one, so the reader
        // runs one entry behind the writer. At 4096 entries the table stops growing.
        if (previous && table.size() < 4096) {
            table.push_back(*previous);
            table.back().push_back(entry[0]);
        }
        // The width grows after the entry is added: when entry 511 brings the size to 512, the
        // next code is read with 10 bits. Testing before the insertion would widen one code late.
        // The limit is 12 bits.
        if (int(table.size()) == (1 << width) && width < 12) ++width;
        out.Indexes.insert(out.Indexes.end(), entry.begin(), entry.end());
        previous = entry;
    }
    return out;
}

std::array<RGBQUAD, 256> TestPalette() {
    std::array<RGBQUAD, 256> palette;
    // RGBQUAD lists blue, green, red. Blue equals the index, so no two entries are alike and a
    // wrong index shows as a wrong colour. Red wraps at 256: entry 40 has 280 - 256 = 24.
    for (int i = 0; i < 256; ++i) palette[size_t(i)] = RGBQUAD{uint8_t(i), uint8_t(255 - i), uint8_t(i * 7), 0};
    return palette;
}

std::string GifOf(const std::vector<uint8_t>& indexes, int width, int height) {
    TMemoryStream stream;
    // The fifth argument is the distance between rows, here the width itself, so the indexes are
    // packed without padding.
    WriteGifImage(stream, indexes.data(), width, height, width, TestPalette().data());
    return std::string(stream.View());
}

TEST(DibBitmapsTest, GifOfOnePixelMatchesHandBuiltBytes) {
    TDIBBitmap dib;
    // The one colour becomes palette entry 0 and is written as red, green, blue (0A 14 1E). The
    // other 255 entries are zeros, 765 bytes.
    dib.AllocateDIB(0, 1, 1, 96, 96, pf24bit, RGB(10, 20, 30), clBlack);
    TMemoryStream stream;
    SaveBitmapToGifStream(dib.Section(), stream);
    // Clear 256, pixel 0, end 257 at 9 bits: 27 bits in 4 bytes.
    const std::string expected = "GIF87a" + HexString("0100 0100 F7 00 00") + HexString("0A141E") +
                                 std::string(765, '\0') + HexString("2C 0000 0000 0100 0100 00 08") +
                                 HexString("04 00010404 00 3B");
    const std::string got(stream.View());
    ASSERT_EQ(got.size(), expected.size());
    // The four data bytes follow from the packing: 256 sets bit 8, pixel 0 sets none, and 257 sets
    // bits 18 and 26, which gives 00 01 04 04.
    EXPECT_EQ(test::ToHex(got), test::ToHex(expected));

    // Index 5 of a given palette: code 5 after the clear.
    EXPECT_EQ(test::ToHex(GifOf({5}, 1, 1).substr(13 + 768 + 11)), "04 00 0B 04 04 00 3B");
}

TEST(DibBitmapsTest, GifClearsRightAfterCode4095AndGoesOnWith9Bits) {
    // Pixels of a generator: few repeated pairs, so the dictionary fills fast.
    const int width = 211, height = 97;
    // These are 20467 pixels. A dictionary round has room for 3838 new entries, 258 to 4095, so
    // several clears are reached.
    std::vector<uint8_t> indexes(size_t(width * height));
    uint32_t state = 12345;
    // The fixed seed gives the same pixels on every run. The multiplication wraps at 32 bits by
    // the rules for unsigned numbers, and bits 16 to 23 are taken as the pixel.
    for (uint8_t& v : indexes) v = uint8_t((state = state * 1103515245u + 12345u) >> 16);
    const TGifDecoded decoded = DecodeGif(GifOf(indexes, width, height));
    EXPECT_TRUE(decoded.EndSeen);
    EXPECT_EQ(decoded.Indexes, indexes);
    // Without this check the loop below would pass on an empty list. A second clear also proves
    // that coding restarts properly after the first.
    ASSERT_GE(decoded.ClearsAt.size(), 2u);
    // The reader holds the entries up to 4094 when the clear comes: the
    // writer had just given out 4095.
    for (int entries : decoded.ClearsAt) EXPECT_EQ(entries, 4095);
}

TEST(DibBitmapsTest, GifRowsEndingAroundEachWidthChangeDecode) {
    // Row lengths around each width change: some end where a reader widens
    // its codes after the last pixel code.
    uint32_t state = 99;
    // The widths are 240 to 280 one by one, then 530, 780 to 790 one by one, 1040 and 1290. With
    // no repeated pair a pixel costs one code, and the 255th code brings the reader's table to
    // 512, where 10-bit codes begin. State runs on, so the rows hold different pixels.
    for (int width = 240; width < 1300; width += width < 280 || (width > 750 && width < 790) ? 1 : 250) {
        std::vector<uint8_t> indexes(static_cast<size_t>(width));
        for (uint8_t& v : indexes) v = uint8_t((state = state * 1103515245u + 12345u) >> 16);
        const TGifDecoded decoded = DecodeGif(GifOf(indexes, width, 1));
        EXPECT_TRUE(decoded.EndSeen) << width;
        EXPECT_EQ(decoded.Indexes, indexes) << width;
    }
}

TEST(DibBitmapsTest, GifDecodesThroughQtToTheSameIndexes) {
    test::OutputFolder folder;
    const int width = 300, height = 200;
    std::vector<uint8_t> indexes(size_t(width * height));
    // Unlike the generator's noise, this pattern has runs and repeats, which lead to longer
    // dictionary strings. For x = 3 and y = 2 the index is 6 + 1 + 0 = 7.
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) indexes[size_t(y * width + x)] = uint8_t((x * y + x / 3 + (y / 7) * 13) & 255);
    const std::string bytes = GifOf(indexes, width, height);
    // The file is just for looking at; Qt decodes the bytes in memory.
    test::WriteFileBytes(folder / "indexes.gif", bytes);
    QImage image;
    ASSERT_TRUE(image.loadFromData(reinterpret_cast<const uchar*>(bytes.data()), int(bytes.size()), "GIF"));
    ASSERT_EQ(image.size(), QSize(width, height));
    const std::array<RGBQUAD, 256> palette = TestPalette();
    // Mismatches are counted and checked once, so a broken encoder gives one failure instead of up
    // to 60000.
    int wrong = 0;
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            const RGBQUAD c = palette[indexes[size_t(y * width + x)]];
            wrong += (image.pixel(x, y) & 0xFFFFFF) != (qRgb(c.rgbRed, c.rgbGreen, c.rgbBlue) & 0xFFFFFFu);
        }
    EXPECT_EQ(wrong, 0);
}

TEST(DibBitmapsTest, GifRefusesSidesAbove65535) {
    TDIBBitmap dib;
    // 65536 is the first width that no longer fits the 16-bit size fields. At one bit per pixel
    // the row takes just 8192 bytes.
    dib.AllocateDIB(0, 65536, 1, 96, 96, pf1bit, clWhite, clBlack);
    TMemoryStream stream;
    EXPECT_THROW(SaveBitmapToGifStream(dib.Section(), stream), Exception);
    // The size is checked before the header goes out, so a refusal leaves nothing half written in
    // the stream.
    EXPECT_EQ(stream.Size(), 0);
    // The buffer really has 70000 pixels, and the call goes straight to WriteGifImage, which shows
    // that it checks the sides itself.
    std::vector<uint8_t> row(70000, 0);
    EXPECT_THROW(WriteGifImage(stream, row.data(), 70000, 1, 70000, TestPalette().data()), Exception);
}

// ---- JPEG and PNG

// A 64 x 48 picture in four colour quarters.
void PaintQuarters(TDIBBitmap& dib, uint8_t format) {
    dib.AllocateDIB(0, 64, 48, 96, 96, format, clWhite, clBlack);
    const COLORREF colors[4] = {RGB(220, 30, 30), RGB(30, 200, 40), RGB(20, 40, 210), RGB(255, 255, 255)};
    // q % 2 picks the column and q / 2 the row: q = 1 covers 32,0 to 64,24 and q = 2 covers 0,24
    // to 32,48. White ends up at the lower right, where the PNG test looks for transparency.
    for (int q = 0; q < 4; ++q) {
        const HBRUSH brush = CreateSolidBrush(colors[q]);
        FillRect(dib.DC(), TRect{(q % 2) * 32, (q / 2) * 24, (q % 2) * 32 + 32, (q / 2) * 24 + 24}, brush);
        DeleteObject(brush);
    }
}

// The tolerance is inclusive and holds for each channel separately, as JPEG does not give colours
// back exactly.
bool Near(QRgb a, int r, int g, int b, int tolerance) {
    return std::abs(qRed(a) - r) <= tolerance && std::abs(qGreen(a) - g) <= tolerance &&
           std::abs(qBlue(a) - b) <= tolerance;
}

TEST(DibBitmapsTest, JpegDecodesThroughQtInColourAndGrey) {
    test::OutputFolder folder;
    TDIBBitmap dib;
    PaintQuarters(dib, pf32bit);
    dib.SaveToJpegFile(folder / "quarters.jpg?QUALITY=75");
    dib.SaveToJpegFile(folder / "quarters90.jpg");
    dib.SaveToJpegFile(folder / "grey.jpg?GRAYSCALE=true");
    // Looking the files up without "?" shows that the options are not part of the written name.
    // The second file uses the default quality of 90 and so must be larger than the one at 75.
    EXPECT_LT(std::filesystem::file_size(folder / "quarters.jpg"), std::filesystem::file_size(folder / "quarters90.jpg"));

    QImage colour(QString::fromStdString(folder / "quarters.jpg"));
    ASSERT_EQ(colour.size(), QSize(64, 48));
    // The points lie well inside their quarters, since JPEG blurs colours along sharp edges.
    EXPECT_TRUE(Near(colour.pixel(10, 10), 220, 30, 30, 24));
    EXPECT_TRUE(Near(colour.pixel(50, 10), 30, 200, 40, 24));
    EXPECT_TRUE(Near(colour.pixel(10, 40), 20, 40, 210, 24));
    EXPECT_TRUE(Near(colour.pixel(50, 40), 255, 255, 255, 24));

    QImage grey(QString::fromStdString(folder / "grey.jpg"));
    ASSERT_EQ(grey.size(), QSize(64, 48));
    EXPECT_TRUE(grey.isGrayscale());
    // The usual luma weights turn the red quarter into (65780 + 17610 + 3420) / 1000 = 86.
    const int luma = (299 * 220 + 587 * 30 + 114 * 30) / 1000;
    EXPECT_TRUE(Near(grey.pixel(10, 10), luma, luma, luma, 12));

    TJPEGImageStream progressive;
    // Set as a field here, with output going to a stream, so this path needs no file name and no
    // options.
    progressive.Progressive = true;
    TMemoryStream stream;
    progressive.SaveToStream(stream, dib);
    QImage decoded;
    ASSERT_TRUE(decoded.loadFromData(stream.Memory(), int(stream.Size()), "JPG"));
    EXPECT_TRUE(Near(decoded.pixel(50, 10), 30, 200, 40, 24));
}

TEST(DibBitmapsTest, PngKeepsColoursAndMakesTheTransparentColourClear) {
    test::OutputFolder folder;
    TDIBBitmap dib;
    PaintQuarters(dib, pf24bit);
    SaveBitmapToPngFile(dib.Section(), folder / "quarters.png?TransparentColor=#FFFFFF");
    QImage image(QString::fromStdString(folder / "quarters.png"));
    ASSERT_EQ(image.size(), QSize(64, 48));
    // Naming a transparent colour gives the file an alpha channel: white pixels get alpha 0, and
    // the others stay fully opaque with their exact colours.
    EXPECT_TRUE(image.hasAlphaChannel());
    EXPECT_EQ(qAlpha(image.pixel(50, 40)), 0);
    EXPECT_EQ(image.pixel(10, 10), qRgba(220, 30, 30, 255));
    EXPECT_EQ(image.pixel(10, 40), qRgba(20, 40, 210, 255));

    // Level 0 stores the data unpacked and level 9 packs hardest, so the sizes must differ.
    // Without TransparentColor the same white quarter stays opaque and no alpha channel is
    // written.
    SaveBitmapToPngFile(dib.Section(), folder / "opaque.png?CompressionLevel=0");
    SaveBitmapToPngFile(dib.Section(), folder / "small.png?CompressionLevel=9");
    EXPECT_LT(std::filesystem::file_size(folder / "small.png"), std::filesystem::file_size(folder / "opaque.png"));
    QImage opaque(QString::fromStdString(folder / "opaque.png"));
    EXPECT_FALSE(opaque.hasAlphaChannel());
    EXPECT_EQ(opaque.pixel(50, 40), qRgb(255, 255, 255));
}

// A stream that refuses every write.
class TFailingStream : public TMemoryStream {
public:
    // Reports 0 bytes written instead of throwing, so the encoders have to notice the short count
    // and raise EWriteError themselves.
    int64_t Write(const void*, int64_t) override { return 0; }
};

TEST(DibBitmapsTest, WriteFailuresComeBackAsExceptions) {
    TDIBBitmap dib;
    PaintQuarters(dib, pf24bit);
    TFailingStream stream;
    TJPEGImageStream jpeg;
    EXPECT_THROW(jpeg.SaveToStream(stream, dib), EWriteError);
    EXPECT_THROW(SaveBitmapToPngStream(dib.Section(), stream, TStrDictionary()), EWriteError);
    EXPECT_THROW(SaveBitmapToGifStream(dib.Section(), stream), EWriteError);
    // A file that cannot be created is checked against the base Exception, not EWriteError,
    // because here the failure concerns the file and not a stream's write.
    EXPECT_THROW(dib.SaveToBmpFile("/nonexistent-folder/x.bmp"), Exception);
    EXPECT_THROW(SaveBitmapToPngFile(dib.Section(), "/nonexistent-folder/x.png"), Exception);
}

TEST(DibBitmapsTest, GraphicsWriteTheirTypes) {
    TDIBBitmap dib;
    PaintQuarters(dib, pf24bit);
    const std::pair<TZeImageDataType, const char*> kinds[] = {
        {zeidBmp, "BMP"}, {zeidJpeg, "JPG"}, {zeidGif, "GIF"}, {zeidPng, "PNG"}};
    // The format name given to Qt selects the reader, so the graphic must write its own type.
    for (const auto& [type, format] : kinds) {
        std::unique_ptr<TImageGraphic> graphic = CreateGraphicForImageDataType(type);
        graphic->SetBitmap(dib.Section());
        TMemoryStream stream;
        graphic->SaveToStream(stream, TStrDictionary());
        QImage image;
        EXPECT_TRUE(image.loadFromData(stream.Memory(), int(stream.Size()), format)) << format;
        EXPECT_EQ(image.size(), QSize(64, 48)) << format;
    }
    std::unique_ptr<TImageGraphic> emf = CreateGraphicForImageDataType(zeidEmf);
    // A metafile graphic passes its bytes through unchanged. The text is no real EMF, which shows
    // that the content is not parsed on the way.
    emf->SetMetafile("EMF bytes");
    TMemoryStream stream;
    emf->SaveToStream(stream, TStrDictionary());
    EXPECT_EQ(stream.View(), "EMF bytes");
}

} // namespace
} // namespace korvo

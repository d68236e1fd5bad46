// PCX windows in every layout and encoding, the header and palette texts,
// the cancel query, and hostile files of both kinds: each refused with one
// clear error, and a seeded loop of random corruptions that may only end in
// our errors (the sanitizer build catches any over-read).
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <random>

#include "platform/Exceptions.h"
#include "render/BmpFiles.h"
#include "render/PcxFiles.h"
#include "render/RasterTestFiles.h"

namespace korvo {
namespace {

using test::BmpFile;
using test::ErrorText;
using test::TestPalette;
using test::PatternPicture;
using test::PcxFile;
using test::PcxRuns;
using test::RgbColor;
using test::TFolderRasterProvider;
using test::TPcxHeader;
using test::TTestPicture;

// The scan lines of a picture of byte indices (one plane of 8 bits), each
// padded to bytesPerLine.
std::vector<uint8_t> IndexedLines(const TTestPicture& picture, size_t bytesPerLine, bool runs) {
    std::vector<uint8_t> data;
    for (int32_t y = 0; y < picture.Height; ++y) {
        std::vector<uint8_t> line(bytesPerLine, 0);
        for (int32_t x = 0; x < picture.Width; ++x) line[size_t(x)] = uint8_t(picture.At(x, y));
        if (runs) line = PcxRuns(line);
        data.insert(data.end(), line.begin(), line.end());
    }
    return data;
}

// The scan lines of a picture of values below 2^planes as planes of one bit.
std::vector<uint8_t> BitPlaneLines(const TTestPicture& picture, int planes, size_t bytesPerLine, bool runs = true) {
    std::vector<uint8_t> data;
    for (int32_t y = 0; y < picture.Height; ++y) {
        std::vector<uint8_t> line(bytesPerLine * size_t(planes), 0);
        for (int p = 0; p < planes; ++p)
            for (int32_t x = 0; x < picture.Width; ++x)
                if ((picture.At(x, y) >> p) & 1) line[size_t(p) * bytesPerLine + size_t(x / 8)] |= uint8_t(0x80 >> (x % 8));
        if (runs) line = PcxRuns(line);
        data.insert(data.end(), line.begin(), line.end());
    }
    return data;
}

// Every pixel of a window against the picture, through the section's colours.
void ExpectWindow(const TRasterFileDib& dib, const TTestPicture& picture, int32_t x0, int32_t y0, int32_t width,
                  int32_t height, const std::function<TColorRef(uint32_t)>& color) {
    ASSERT_EQ(dib.GetWidth(), width + dib.XOffset());
    ASSERT_EQ(dib.GetHeight(), height);
    for (int32_t y = 0; y < height; ++y)
        for (int32_t x = 0; x < width; ++x)
            ASSERT_EQ(dib.GetPixelColor(dib.XOffset() + x, y), color(picture.At(x0 + x, y0 + y))) << x << ", " << y;
}

TEST(RasterFilesTest, APcxRunIsCutAtTheEndOfItsLine) {
    TPcxHeader header;
    header.Width = 4;
    header.Height = 2;
    header.BytesPerLine = 4;
    // 0xC5 asks for five bytes where three are missing; the next line
    // starts with the byte after the run's value.
    const std::vector<uint8_t> data = {0x11, 0xC5, 0x22, 0x33, 0x34, 0x35, 0x36};
    TFolderRasterProvider provider;
    const auto file = provider.OpenRasterFile(provider.Put("a.pcx", PcxFile(header, data, TestPalette(256))));
    EXPECT_EQ(file->GetBitsPerPixel(), 8);
    const auto dib = file->GetDibSection(0, 0, 4, 2, nullptr);
    const TTestPicture expected{4, 2, {0x11, 0x22, 0x22, 0x22, 0x33, 0x34, 0x35, 0x36}};
    ExpectWindow(*dib, expected, 0, 0, 4, 2, [](uint32_t i) { return RgbColor(TestPalette(256)[i]); });
    EXPECT_EQ(provider.OpenStreams, 0);
    EXPECT_EQ(provider.Contexts, (std::vector<std::string>{"TPcxFile.Open", "TPcxFile.GetDibSection"}));
}

TEST(RasterFilesTest, APcxOfVersion3HasNoPalette256) {
    TPcxHeader header;
    header.Version = 3;
    header.Width = 2;
    TFolderRasterProvider provider;
    // A palette block at the end that version 3 does not read.
    const auto file = provider.OpenRasterFile(provider.Put("a.pcx", PcxFile(header, {1, 2}, TestPalette(256))));
    EXPECT_FALSE(dynamic_cast<const TPcxFile&>(*file).Palette256());
    const auto dib = file->GetDibSection(0, 0, 2, 1, nullptr);
    ASSERT_EQ(dib->InfoSize(), 44 + 1024);
    const std::span<const uint8_t> info(dib->Info(), size_t(dib->InfoSize()));
    EXPECT_EQ(HeaderField<uint32_t>(info, 32), 256u);
    EXPECT_TRUE(std::all_of(info.begin() + 40, info.end(), [](uint8_t b) { return b == 0; }));
    EXPECT_EQ(dib->GetPixelColor(1, 0), 0u);
}

TEST(RasterFilesTest, AnAllBlackHeaderPaletteBecomesTheDefaultOne) {
    struct TCase {
        uint8_t Planes;
        std::vector<uint32_t> Palette16;
        std::vector<uint32_t> Expected; // colours of indices 0, 1, ..., 0xRRGGBB
    };
    const std::vector<uint32_t> fifteenBlack(15, 0);
    std::vector<uint32_t> defaults16 = fifteenBlack;
    defaults16.push_back(0xFFFFFF);
    const TCase cases[] = {
        {1, {}, {0x000000, 0xFFFFFF}},
        {1, {0xFF0000, 0x00FF00}, {0xFF0000, 0x00FF00}},
        {1, {0, 0, 0x123456}, {0x000000, 0xFFFFFF}}, // only the colours used count
        {4, {}, defaults16},
        {4, TestPalette(16), TestPalette(16)},
    };
    for (const TCase& c : cases) {
        TPcxHeader header;
        header.BitsPerPixel = 1;
        header.Planes = c.Planes;
        header.Width = 16;
        header.Height = 1;
        header.Palette16 = c.Palette16;
        const uint32_t values = 1u << c.Planes;
        TTestPicture picture{16, 1, {}};
        for (uint32_t i = 0; i < 16; ++i) picture.Pixels.push_back(i % values);
        TFolderRasterProvider provider;
        const auto file = provider.OpenRasterFile(provider.Put("a.pcx", PcxFile(header, BitPlaneLines(picture, c.Planes, 2))));
        const auto dib = file->GetDibSection(0, 0, 16, 1, nullptr);
        ExpectWindow(*dib, picture, 0, 0, 16, 1, [&](uint32_t i) { return RgbColor(c.Expected[i]); });
        const auto& kept = dynamic_cast<const TPcxFile&>(*file).Header();
        EXPECT_EQ(uint32_t(kept[16 + 3 * (values - 1)]), c.Expected.back() >> 16); // replaced in the kept header
    }
}

TEST(RasterFilesTest, PcxWindowsOfEveryLayout) {
    struct TCase {
        const char* Name;
        uint8_t BitsPerPixel, Planes, Encoding;
        int32_t X, Y, Width, Height;
        int32_t XOffset, SectionBits;
    };
    const TCase cases[] = {
        {"8 x 3", 8, 3, 1, 1, 1, 3, 2, 0, 24},      {"8 x 3 stored", 8, 3, 0, 4, 5, 1, 1, 0, 24},
        {"8 x 1", 8, 1, 1, 13, 2, 5, 4, 0, 8},      {"8 x 1 stored", 8, 1, 0, 0, 3, 30, 3, 0, 8},
        {"1 x 4", 1, 4, 1, 13, 1, 7, 2, 5, 4},      {"1 x 4 at 8", 1, 4, 1, 8, 0, 22, 6, 0, 4},
        {"1 x 1", 1, 1, 1, 13, 2, 17, 3, 5, 1},     {"1 x 1 stored", 1, 1, 0, 29, 5, 1, 1, 5, 1},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Name);
        TPcxHeader header;
        header.BitsPerPixel = c.BitsPerPixel;
        header.Planes = c.Planes;
        header.Encoding = c.Encoding;
        header.Width = 30;
        header.Height = 6;
        header.Palette16 = TestPalette(16);
        const size_t bytesPerLine = c.BitsPerPixel == 8 ? 30 : 4;
        std::vector<uint8_t> data;
        std::function<TColorRef(uint32_t)> color;
        TTestPicture picture;
        if (c.BitsPerPixel == 8 && c.Planes == 3) {
            picture = PatternPicture(30, 6, 0x1000000, 3);
            for (int32_t y = 0; y < 6; ++y) {
                std::vector<uint8_t> line;
                for (int shift : {16, 8, 0})
                    for (int32_t x = 0; x < 30; ++x) line.push_back(uint8_t(picture.At(x, y) >> shift));
                if (c.Encoding == 1) line = PcxRuns(line);
                data.insert(data.end(), line.begin(), line.end());
            }
            color = [](uint32_t v) { return RgbColor(v); };
        } else if (c.BitsPerPixel == 8) {
            picture = PatternPicture(30, 6, 256, 4);
            data = IndexedLines(picture, bytesPerLine, c.Encoding == 1);
            color = [](uint32_t v) { return RgbColor(TestPalette(256)[v]); };
        } else {
            picture = PatternPicture(30, 6, 1u << c.Planes, 5);
            data = BitPlaneLines(picture, c.Planes, bytesPerLine, c.Encoding == 1);
            color = [](uint32_t v) { return RgbColor(TestPalette(16)[v]); };
        }
        TFolderRasterProvider provider;
        const bool withPalette = c.BitsPerPixel * c.Planes == 8;
        const auto file = provider.OpenRasterFile(
            provider.Put("a.pcx", PcxFile(header, data, withPalette ? TestPalette(256) : std::vector<uint32_t>{})));
        EXPECT_EQ(file->GetBitsPerPixel(), c.SectionBits);
        EXPECT_EQ(file->GetWidth(), 30);
        EXPECT_EQ(file->GetHeight(), 6);
        const auto dib = file->GetDibSection(c.X, c.Y, c.Width, c.Height, nullptr);
        ASSERT_TRUE(dib);
        EXPECT_EQ(dib->XOffset(), c.XOffset);
        EXPECT_EQ(HeaderField<uint16_t>({dib->Info(), size_t(dib->InfoSize())}, 14), c.SectionBits);
        EXPECT_EQ(dib->ImageSize(), int64_t(c.Height) * (((c.Width + c.XOffset) * c.SectionBits + 31) / 32 * 4));
        ExpectWindow(*dib, picture, c.X, c.Y, c.Width, c.Height, color);
        EXPECT_EQ(provider.OpenStreams, 0);
    }
}

TEST(RasterFilesTest, CancellingAfterTheFirstRowLeavesNothing) {
    TPcxHeader header;
    header.Width = 8;
    header.Height = 5;
    TFolderRasterProvider provider;
    const TTestPicture picture = PatternPicture(8, 5, 256);
    const auto file = provider.OpenRasterFile(provider.Put("a.pcx", PcxFile(header, IndexedLines(picture, 8, true), TestPalette(256))));
    const size_t gdiObjects = LiveGdiObjectCount();
    int asked = 0;
    EXPECT_EQ(file->GetDibSection(0, 1, 8, 4, [&] { return ++asked == 1; }), nullptr);
    EXPECT_EQ(asked, 1);
    EXPECT_EQ(LiveGdiObjectCount(), gdiObjects);
    EXPECT_EQ(provider.OpenStreams, 0);
    asked = 0;
    EXPECT_TRUE(file->GetDibSection(0, 1, 8, 4, [&] { return ++asked > 4; }));
    EXPECT_EQ(asked, 4); // after every row
}

TEST(RasterFilesTest, PcxHeaderAndPaletteTexts) {
    TPcxHeader header;
    header.Width = 4;
    header.Height = 2;
    header.Palette16 = {0x0A0B0C};
    TFolderRasterProvider provider;
    const auto file = provider.OpenRasterFile(
        provider.Put("a.pcx", PcxFile(header, {0xC4, 1, 0xC4, 2}, TestPalette(256))));
    TStringList lines;
    file->DescribeHeader(lines);
    file->DescribePalette(lines);
    std::vector<std::string> expected = {
        "Signature:\tA", "Version:\t5",  "Compression:\t1", "BitsPerPixel:\t8", "X1,\t0",          "Y1,\t0",
        "X2,\t3",        "Y2:\t1",       "HorRes,\t300",    "VerRes:\t300",     "Reserved:\t0",    "Planes:\t1",
        "ScanLineSize:\t4", "PaletteType:\t1", "Palette 256:"};
    for (int row = 0; row < 16; ++row) {
        std::string line = "\t";
        for (int i = 0; i < 16; ++i) {
            const uint32_t rgb = TestPalette(256)[size_t(row * 16 + i)];
            char entry[16];
            std::snprintf(entry, sizeof entry, "%06X ", rgb);
            line += entry;
        }
        expected.push_back(line);
    }
    ASSERT_EQ(lines.Count(), int(expected.size()));
    for (int i = 0; i < lines.Count(); ++i) EXPECT_EQ(lines.Strings(i), expected[size_t(i)]) << i;

    header.Version = 3;
    TPcxFile small(provider);
    small.Open(provider.Put("b.pcx", PcxFile(header, {0xC4, 1, 0xC4, 2})));
    TStringList palette;
    small.DescribePalette(palette);
    ASSERT_EQ(palette.Count(), 17);
    EXPECT_EQ(palette.Strings(0), "Palette 16:");
    EXPECT_EQ(palette.Strings(1), "\t0A 0B 0C");
    EXPECT_EQ(palette.Strings(16), "\t00 00 00");
}

// ---- Hostile files ----

const char* const kBmpOffset = "Ошибка чтения файла BMP: неверное смещение данных растра";
const char* const kBmpSize = "Ошибка чтения файла BMP: неверный размер изображения";
const char* const kBmpFormat = "Ошибка чтения файла BMP: формат файла не поддерживается";
const char* const kBmpRle = "Ошибка чтения файла BMP: сжатые растры (RLE) не поддерживаются";
const char* const kPcxSize = "Ошибка чтения файла PCX: неверный размер изображения";
const char* const kPcxLine = "Ошибка чтения файла PCX: неверная длина строки";
const char* const kPcxPalette = "Ошибка чтения файла PCX: файл слишком короткий для палитры";
const char* const kPcxFormat = "Ошибка чтения данных PCX: формат файла не поддерживается";
const char* const kPcxEncoding = "Ошибка чтения файла PCX: неизвестный метод сжатия";
const char* const kFileEnd = "Ошибка чтения растрового файла: неожиданный конец файла";
const char* const kOutside = "Ошибка чтения растрового файла: запрошенная область выходит за пределы изображения";

std::string Patched(std::string bytes, size_t offset, std::initializer_list<uint8_t> values) {
    for (uint8_t v : values) bytes[offset++] = char(v);
    return bytes;
}

std::string Cut(std::string bytes, size_t length) {
    bytes.resize(length);
    return bytes;
}

// Opens a file and reads its whole image: the error, or "" when all went well.
std::string ReadWhole(TFolderRasterProvider& provider, const std::string& name, const std::string& bytes) {
    try {
        const auto file = provider.OpenRasterFile(provider.Put(name, bytes));
        file->GetDibSection(0, 0, file->GetWidth(), file->GetHeight(), nullptr);
        return "";
    } catch (const Exception& e) {
        return e.what();
    }
}

TEST(RasterFilesTest, HostileFilesAreRefusedWithOneClearError) {
    const std::string bmp8 = BmpFile(PatternPicture(4, 3, 4), 8, TestPalette(4));
    const std::string bmp32 = BmpFile(PatternPicture(4, 3, 0x1000000), 32, {});
    const std::string bmp1 = BmpFile(PatternPicture(4, 3, 2), 1, TestPalette(2));
    std::string tableCut = BmpFile(PatternPicture(4, 3, 4), 8, TestPalette(4));
    tableCut[46] = 0; // 256 colours where the file has room for 4
    TPcxHeader pcxHeader;
    pcxHeader.Width = 4;
    pcxHeader.Height = 2;
    const std::string pcx = PcxFile(pcxHeader, {0xC4, 1, 0xC4, 2}, TestPalette(256));
    pcxHeader.Version = 3;
    const std::string pcx3 = PcxFile(pcxHeader, {0xC4, 1, 0xC4, 2});
    pcxHeader.Encoding = 0;
    const std::string stored = PcxFile(pcxHeader, {1, 2, 3, 4, 5, 6, 7, 8});
    struct TCase {
        const char* Name;
        std::string Bytes;
        const char* Expected;
    };
    const std::vector<TCase> cases = {
        {"bfOffBits 0", Patched(bmp8, 10, {0, 0, 0, 0}), kBmpOffset},
        {"bfOffBits 10", Patched(bmp8, 10, {10, 0, 0, 0}), kBmpOffset},
        {"bfOffBits past the end", Patched(bmp8, 10, {0, 1, 0, 0}), kBmpOffset},
        {"bfOffBits huge", Patched(bmp8, 10, {0, 0, 0, 0x80}), kBmpOffset},
        {"width x 32 bits overflows", Patched(bmp32, 18, {0xFF, 0xFF, 0xFF, 0x7F}), kBmpSize},
        {"width x 1 bit overflows", Patched(bmp1, 18, {0xFF, 0xFF, 0xFF, 0x7F}), kBmpSize},
        {"rows overflow", Patched(bmp32, 22, {0, 0, 0, 0x80}), kBmpSize},
        {"width 0", Patched(bmp8, 18, {0, 0, 0, 0}), kBmpSize},
        {"negative width", Patched(bmp8, 18, {0xFC, 0xFF, 0xFF, 0xFF}), kBmpSize},
        {"height 0", Patched(bmp8, 22, {0, 0, 0, 0}), kBmpSize},
        {"3 bits", Patched(bmp8, 28, {3}), kBmpFormat},
        {"2 planes", Patched(bmp8, 26, {2}), kBmpFormat},
        {"core header", Patched(bmp8, 14, {12}), kBmpFormat},
        {"RLE 8", Patched(bmp8, 30, {1}), kBmpRle},
        {"RLE 4", Patched(Patched(bmp8, 28, {4}), 30, {2}), kBmpRle},
        {"fields of 8 bits", Patched(bmp8, 30, {3}), kBmpFormat},
        {"JPEG inside", Patched(bmp32, 30, {4}), kBmpFormat},
        {"colour table cut", tableCut, kBmpOffset},
        {"file header cut", Cut(bmp8, 10), kFileEnd},
        {"info header cut", Cut(bmp8, 40), kBmpOffset},
        {"rows cut short", Cut(bmp8, bmp8.size() - 3), kFileEnd},
        {"no rows", Cut(bmp8, 54 + 16), kFileEnd},
    };
    const std::vector<TCase> pcxCases = {
        {"BytesPerLine 0", Patched(pcx, 66, {0, 0}), kPcxLine},
        {"BytesPerLine huge", Patched(pcx, 66, {0xFF, 0xFF}), kPcxLine},
        {"BytesPerLine short of a row", Patched(pcx, 66, {3, 0}), kPcxLine},
        {"Xmax before Xmin", Patched(pcx, 8, {0xFF, 0xFF}), kPcxSize},
        {"Ymin after Ymax", Patched(pcx, 6, {5, 0}), kPcxSize},
        {"cut before its palette", Cut(pcx, 128 + 700), kPcxPalette},
        {"header cut", Cut(pcx, 60), kFileEnd},
        {"runs cut short", Cut(pcx3, 128 + 3), kFileEnd},
        {"a run without its value", Cut(pcx3, 128 + 1), kFileEnd},
        {"stored lines cut short", Cut(stored, 128 + 5), kFileEnd},
        {"encoding 2", Patched(pcx3, 2, {2}), kPcxEncoding},
        {"2 bits", Patched(Patched(pcx3, 3, {2}), 66, {2, 0}), kPcxFormat},
        {"8 x 2 planes", Patched(pcx3, 65, {2}), kPcxFormat},
    };
    TFolderRasterProvider provider;
    const size_t gdiObjects = LiveGdiObjectCount();
    for (const TCase& c : cases) EXPECT_EQ(ReadWhole(provider, "a.bmp", c.Bytes), c.Expected) << c.Name;
    for (const TCase& c : pcxCases) EXPECT_EQ(ReadWhole(provider, "a.pcx", c.Bytes), c.Expected) << c.Name;
    EXPECT_EQ(ReadWhole(provider, "a.bmp", bmp8), "");
    EXPECT_EQ(ReadWhole(provider, "a.pcx", pcx), "");
    EXPECT_EQ(LiveGdiObjectCount(), gdiObjects);
    EXPECT_EQ(provider.OpenStreams, 0);
}

TEST(RasterFilesTest, AWindowOutsideTheImageIsRefused) {
    TFolderRasterProvider provider;
    TPcxHeader header;
    header.Width = 4;
    header.Height = 2;
    const auto pcx = provider.OpenRasterFile(provider.Put("a.pcx", PcxFile(header, {0xC4, 1, 0xC4, 2}, TestPalette(256))));
    const auto bmp = provider.OpenRasterFile(provider.Put("a.bmp", BmpFile(PatternPicture(4, 2, 4), 8, TestPalette(4))));
    struct TWindow {
        int32_t X, Y, Width, Height;
    };
    const TWindow windows[] = {{-1, 0, 2, 1}, {0, -1, 2, 1}, {3, 0, 2, 1}, {0, 1, 1, 2},
                               {0, 0, 0, 1},  {0, 0, 1, 0},  {0, 0, 0x7FFFFFFF, 1}, {2, 0, 0x7FFFFFFF, 1}};
    for (const TWindow& w : windows)
        for (TRasterFile* file : {pcx.get(), bmp.get()})
            EXPECT_EQ(ErrorText([&] { file->GetDibSection(w.X, w.Y, w.Width, w.Height, nullptr); }), kOutside)
                << w.X << " " << w.Y << " " << w.Width << " " << w.Height;
}

// The files of one name held in memory, for the many files of the loop below.
class TMemoryRasterProvider : public TRasterFileProvider {
public:
    TMemoryRasterProvider() {
        RegisterBmpRasterReader(*this);
        RegisterPcxRasterReader(*this);
    }
    std::unique_ptr<TStream> OpenStream(const std::string&, const std::string&) override {
        auto stream = std::make_unique<TMemoryStream>();
        stream->WriteBuffer(Bytes);
        stream->Seek(0, TSeekOrigin::soBeginning);
        return stream;
    }
    std::string Bytes;
};

TEST(RasterFilesTest, RandomCorruptionsEndInOurErrorsOrInSections) {
    std::vector<std::pair<std::string, std::string>> originals;
    const uint16_t bmpDepths[] = {1, 4, 8, 16, 24, 32};
    for (uint16_t bits : bmpDepths) {
        const uint32_t limit = bits <= 8 ? 1u << bits : bits == 16 ? 0x8000 : 0x1000000;
        const std::vector<uint32_t> colors = bits <= 8 ? TestPalette(size_t(1) << bits) : std::vector<uint32_t>{};
        originals.emplace_back("a.bmp", BmpFile(PatternPicture(19, 7, limit, bits), bits, colors, bits % 3 == 0));
    }
    originals.emplace_back("a.bmp", BmpFile(PatternPicture(9, 5, 0x10000), 16, {}, false, BI_BITFIELDS,
                                            {0xF800, 0x07E0, 0x001F}));
    TPcxHeader header;
    header.Width = 19;
    header.Height = 7;
    header.Palette16 = TestPalette(16);
    originals.emplace_back("a.pcx", PcxFile(header, IndexedLines(PatternPicture(19, 7, 8), 20, true), TestPalette(256)));
    header.Planes = 3;
    originals.emplace_back("a.pcx", PcxFile(header, IndexedLines(PatternPicture(19 * 3, 7, 4), 60, true)));
    header.BitsPerPixel = 1;
    header.Planes = 4;
    originals.emplace_back("a.pcx", PcxFile(header, BitPlaneLines(PatternPicture(19, 7, 16), 4, 4)));
    header.Planes = 1;
    header.Encoding = 0;
    originals.emplace_back("a.pcx", PcxFile(header, std::vector<uint8_t>(4 * 7, 0x5A)));

    std::mt19937 random(20261214);
    const auto below = [&](size_t n) { return size_t(random() % n); };
    TMemoryRasterProvider provider;
    const size_t gdiObjects = LiveGdiObjectCount();
    int sections = 0, refused = 0;
    for (int round = 0; round < 3000; ++round) {
        const auto& [name, original] = originals[size_t(round) % originals.size()];
        std::string bytes = original;
        const size_t changes = 1 + below(4);
        for (size_t i = 0; i < changes; ++i) {
            const size_t place = below(2) ? below(std::min<size_t>(bytes.size(), 128)) : below(bytes.size());
            bytes[place] = char(random());
        }
        if (below(8) == 0) bytes.resize(below(bytes.size()));
        try {
            provider.Bytes = bytes;
            const auto file = provider.OpenRasterFile(name);
            TStringList lines;
            file->DescribeHeader(lines);
            file->DescribePalette(lines);
            const int32_t width = std::min(file->GetWidth(), 40), height = std::min(file->GetHeight(), 40);
            for (const bool corner : {false, true}) {
                const int32_t x = corner ? file->GetWidth() - width : 0, y = corner ? file->GetHeight() - height : 0;
                const auto dib = file->GetDibSection(x, y, width, height, nullptr);
                ASSERT_TRUE(dib);
                for (const auto& [px, py] : {std::pair{0, 0}, std::pair{dib->GetWidth() - 1, dib->GetHeight() - 1}}) {
                    try {
                        dib->GetPixelColor(px, py);
                    } catch (const Exception&) {
                    }
                }
                ++sections;
            }
        } catch (const Exception&) {
            ++refused;
        }
    }
    EXPECT_GT(sections, 100);
    EXPECT_GT(refused, 100);
    EXPECT_EQ(LiveGdiObjectCount(), gdiObjects);
}

} // namespace
} // namespace korvo

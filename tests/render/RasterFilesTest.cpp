// The raster file framework: the class table and filter of a provider, the
// row reads of the base provider, the buffered reader, the pixel colours of
// sections in every header kind and depth, and windows of Windows bitmaps.
#include <gtest/gtest.h>

#include <cstring>

#include "platform/Exceptions.h"
#include "render/BmpFiles.h"
#include "render/PcxFiles.h"
#include "render/RasterTestFiles.h"

namespace korvo {
namespace {

using test::BmpFile;
using test::ErrorText;
using test::PatternPicture;
using test::RgbColor;
using test::TFolderRasterProvider;
using test::TestPalette;
using test::TLeBytes;
using test::TTestPicture;

// ---- Class table and filter ----

TEST(RasterFilesTest, TheClassIsChosenByTheExtensionFoundInTheMask) {
    TFolderRasterProvider provider;
    struct TCase {
        const char* Name;
        const char* Kind; // "bmp", "pcx" or "" for none
    };
    // The extension comes from the last part of the path, so dir.pcx/a.bmp is a bmp and dir.bmp/a
    // has no class. It needs only to occur inside a mask: ".bm" is found in "*.BMP". A lone dot
    // fits both masks, and the class registered first, bmp, wins. A name with no dot gets no
    // class.
    const TCase cases[] = {
        {"a.BMP", "bmp"},     {"a.bmp", "bmp"}, {"a.Bmp", "bmp"},   {"a.bm", "bmp"},    {"a.pcx", "pcx"},
        {"dir.pcx/a.bmp", "bmp"}, {"a.tif", ""},  {"a", ""},          {"dir.bmp/a", ""}, {"a.", "bmp"}, // a lone dot is in every mask
    };
    for (const TCase& c : cases) {
        // An empty factory means that no class fits, so it must be tested before it is called;
        // kind then stays empty.
        const TRasterFileFactory fileClass = provider.FindFileClass(c.Name);
        std::string kind;
        if (fileClass) {
            const std::unique_ptr<TRasterFile> file = fileClass(provider);
            kind = dynamic_cast<TBmpFile*>(file.get()) ? "bmp" : dynamic_cast<TPcxFile*>(file.get()) ? "pcx" : "?";
            // Compared by address: the file refers to the provider that made it and holds no copy,
            // so the provider must outlive the file.
            EXPECT_EQ(&file->Provider(), &provider);
        }
        EXPECT_EQ(kind, c.Kind) << c.Name;
    }
    // ASSERT rather than EXPECT, because the lines below index the vector.
    ASSERT_EQ(provider.FileClasses().size(), 2u);
    EXPECT_EQ(provider.FileClasses()[0].Name, "Растры Windows");
    // The upper-case form of the mask is kept beside the mask as registered, which lets a.bmp,
    // a.BMP and a.Bmp match alike.
    EXPECT_EQ(provider.FileClasses()[0].UpperMask, "*.BMP");
    EXPECT_EQ(provider.FileClasses()[1].Mask, "*.pcx");
}

TEST(RasterFilesTest, ANameWithoutAClassRaisesTheInternalErrorNamingIt) {
    TFolderRasterProvider provider;
    for (const char* name : {"a.tif", "noextension"}) {
        try {
            provider.OpenRasterFile(name);
            ADD_FAILURE() << name;
        } catch (const EInternal& e) {
            // The text ends with the name asked for and, in brackets, the method that raised the
            // error.
            EXPECT_EQ(std::string(e.what()), std::string("Внутренняя ошибка: Ошибка открытия растрового файла: не найден "
                                                         "фильтр для работы с файлом ") +
                                                 name + " (OpenRasterFile)");
        }
    }
    // No stream was left open and no context was recorded, so the refusal comes before the file
    // itself is touched.
    EXPECT_EQ(provider.OpenStreams, 0);
    EXPECT_TRUE(provider.Contexts.empty());
}

TEST(RasterFilesTest, TheFilterListsEveryClass) {
    TFolderRasterProvider provider;
    // The filter is a chain of text and mask pairs parted by bars. The first pair joins the masks
    // of the registered classes with "; ", then comes one pair per class in order of registration,
    // and the last pair takes all files.
    EXPECT_EQ(provider.GetFilter(), "Все растры (*.bmp; *.pcx)|*.bmp; *.pcx|Растры Windows (*.bmp)|*.bmp|Растры PCX "
                                    "(*.pcx)|*.pcx|Все файлы (*.*)|*.*");
    // With no class registered the joined mask is empty in both places, which leaves "()" and two
    // bars in a row.
    EXPECT_EQ(TRasterFileProvider().GetFilter(), "Все растры ()||Все файлы (*.*)|*.*");
}

// A raster file whose Open fails, counting the instances alive.
int gFailingFilesAlive = 0;
// The constructor and destructor keep gFailingFilesAlive in balance, so a count above zero after a
// failed open means a leaked instance. The other overrides exist only to make the class concrete.
class TFailingFile : public TRasterFile {
public:
    explicit TFailingFile(TRasterFileProvider& provider) : TRasterFile(provider) { ++gFailingFilesAlive; }
    ~TFailingFile() override { --gFailingFilesAlive; }
    void Open(const std::string&) override { throw EReadError("broken"); }
    int32_t GetWidth() const override { return 0; }
    int32_t GetHeight() const override { return 0; }
    int32_t GetBitsPerPixel() const override { return 0; }
    std::unique_ptr<TRasterFileDib> GetDibSection(int32_t, int32_t, int32_t, int32_t,
                                                  const TRasterCancelQuery&) override {
        return nullptr;
    }
    void DescribeHeader(TStringList&) const override {}
};

TEST(RasterFilesTest, AFileWhoseOpenFailsIsFreedAndTheErrorPassesOn) {
    TRasterFileProvider provider;
    provider.RegisterFileClass<TFailingFile>("Сломанные", "*.bad");
    // The upper-case extension still finds "*.bad", so the error comes from TFailingFile::Open and
    // not from a failed class search.
    EXPECT_THROW(provider.OpenRasterFile("x.BAD"), EReadError);
    // The instance made inside OpenRasterFile is already destroyed when the exception reaches the
    // caller.
    EXPECT_EQ(gFailingFilesAlive, 0);
    std::string name = "x.bad";
    // The base provider has no way to choose a file or open a stream; a provider that needs either
    // must override these methods.
    EXPECT_THROW(provider.SelectFile(name), EAbstractError);
    EXPECT_THROW(provider.OpenStream("here", name), EAbstractError);
}

// ---- Row reads and the buffered reader ----

TEST(RasterFilesTest, ReadRowsPutsRowsInOrderOrFromTheLastRowBackwards) {
    // The same bytes in memory and in a file (read at each row's place).
    TMemoryStream memory;
    // Twenty bytes, 'a' to 't', so the byte at offset n is the n-th letter counted from zero:
    // offset 2 holds 'c'.
    for (int i = 0; i < 20; ++i) memory.WriteBuffer(std::string(1, char('a' + i)));
    const test::TempDir dir;
    const std::string name = dir / "rows.bin";
    memory.SaveToFile(name);
    TFileStream file(name, fmOpenRead);
    TRasterFileProvider provider;
    struct TCase {
        int32_t Offset, Stride, RowSize, Count;
        const char* Expected; // '.' for a byte beyond the end
    };
    // Offset 2 with stride 5 reads rows at 2, 7 and 12: cde, hij, mno. Stride -5 reads the same
    // three places but fills the destination from its last row backwards. From offset 15 with
    // stride 3, the second row starts at 18, finds only "st" and gets two zeros. Stride 0 reads
    // the same row again.
    const TCase cases[] = {
        {2, 5, 3, 3, "cdehijmno"},
        {2, -5, 3, 3, "mnohijcde"}, // the file offsets still increase
        {15, 3, 4, 2, "pqrs st.."}, // bytes past the end come as zeros
        {0, 0, 2, 2, "abab"},
    };
    for (TStream* stream : {static_cast<TStream*>(&memory), static_cast<TStream*>(&file)}) {
        for (const TCase& c : cases) {
            // Filled with '?' so that a byte ReadRows leaves untouched differs from one it sets to
            // zero.
            std::string dest(size_t(c.RowSize * c.Count), '?');
            provider.ReadRows(*stream, c.Offset, c.Stride, c.RowSize, c.Count, dest.data());
            for (char& ch : dest)
                if (ch == 0) ch = '.';
            std::string expected = c.Expected;
            // The space in an expected text only parts the rows for the eye and is dropped before
            // the comparison.
            std::erase(expected, ' ');
            EXPECT_EQ(dest, expected) << c.Offset << " " << c.Stride << (stream == &file ? " file" : " memory");
        }
    }
}

TEST(RasterFilesTest, TheReaderReadsThroughItsBufferAndSeeks) {
    TMemoryStream stream;
    stream.WriteBuffer(std::string("0123456789"));
    stream.Seek(0, TSeekOrigin::soBeginning);
    TRasterFileProvider provider;
    // A buffer of four bytes over ten bytes of data, so the reads below have to cross its edge.
    TRasterFileReader reader(provider, stream, 4);
    EXPECT_EQ(reader.ReadByte(), '0');
    EXPECT_EQ(reader.ReadByte(), '1');
    EXPECT_EQ(stream.Position(), 4); // one buffer ahead
    // GetStream hands out the stream where it stands, at 4, and the buffered '2' and '3' are given
    // up. Code that mixes both ways of reading must seek afterwards if it still needs those bytes.
    EXPECT_EQ(reader.GetStream().Position(), 4);
    EXPECT_EQ(reader.ReadByte(), '4'); // GetStream emptied the buffer
    // The second argument is the origin: 0 the start, 1 the current place, 2 the end. Here 10 - 2
    // = 8, so "89" follows.
    reader.Seek(-2, 2);
    uint8_t two[2];
    reader.Read(two, 2);
    EXPECT_EQ(std::string(two, two + 2), "89");
    reader.Seek(1, 0);
    // Relative to the place set just before: 1 + 2 = 3.
    reader.Seek(2, 1);
    EXPECT_EQ(reader.ReadByte(), '3');
    EXPECT_EQ(ErrorText([&] {
                  // One byte is left at offset 9, so the first ReadByte succeeds and the second
                  // raises the error.
                  reader.Seek(9, 0);
                  reader.ReadByte();
                  reader.ReadByte();
              }),
              "Ошибка чтения растрового файла: неожиданный конец файла");
    uint8_t many[4];
    // Two bytes remain from offset 8 and four are asked for; ReadDirect throws instead of
    // returning a short read.
    reader.Seek(8, 0);
    EXPECT_THROW(reader.ReadDirect(many, 4), Exception);
}

// ---- Pixel colours of sections ----

// A section of the layout of a plain 40-byte header, described by info
// (which may be of another kind), its bits set by the caller.
std::unique_ptr<TRasterFileDib> DibOver(int32_t width, int32_t height, uint16_t bitCount, std::vector<uint8_t> info) {
    // Room for the header and a full table of 256 four-byte entries, since CreateDIBSection reads
    // a colour table behind the header at depths up to 8 bits.
    std::vector<uint8_t> plain(40 + 4 * 256, 0);
    BITMAPINFOHEADER h;
    h.biWidth = width;
    h.biHeight = height;
    h.biBitCount = bitCount;
    std::memcpy(plain.data(), &h, sizeof h);
    void* bits = nullptr;
    HBITMAP section = CreateDIBSection(0, reinterpret_cast<const BITMAPINFO*>(plain.data()), DIB_RGB_COLORS, &bits,
                                       nullptr, 0);
    // The new object takes over both the info bytes and the section handle. Its constructor checks
    // that the section is large enough for what info describes and throws EInvalidArgument if not.
    return std::make_unique<TRasterFileDib>(std::move(info), section, 0);
}

// A 40-byte info header, then extra bytes (masks, colour table).
std::vector<uint8_t> InfoHeader(int32_t width, int32_t height, uint16_t bitCount, uint32_t compression,
                                uint32_t colorsUsed, const std::vector<uint32_t>& extra = {}) {
    TLeBytes info;
    // The cast keeps the bits of a negative height, the mark of a top-down bitmap: -2 is stored as
    // FE FF FF FF.
    info.U32(40).U32(uint32_t(width)).U32(uint32_t(height)).U16(1).U16(bitCount).U32(compression).U32(0).U32(0).U32(0);
    info.U32(colorsUsed).U32(0);
    for (uint32_t v : extra) info.U32(v);
    return info.Data;
}

TEST(RasterFilesTest, PixelColoursOfEveryDepth) {
    struct TCase {
        const char* Name;
        // May differ from the bit count in Info: the 2-bit case uses an 8-bit section, which has
        // more than enough room for its rows.
        uint16_t SectionBits; // the section's own layout
        std::vector<uint8_t> Info;
        // In the 1-bit case 0x80, 0x80 sets columns 0 and 8 only. 0x1B is 00 01 10 11, the indices
        // 0 to 3. In the 4-bit case 0x21 gives index 2 and then 1, high half first. The bytes 1F
        // 7C form 0x7C1F, full red and blue without green.
        std::vector<uint8_t> TopRow; // the first bytes of the top row
        // RgbColor takes 0xRRGGBB while pixels are stored blue first, so the bytes 1, 2, 3 become
        // 0x030201. An index past the table, such as 7 with two entries, gives 0 and no error. The
        // fourth byte of a 32-bit pixel is ignored.
        std::vector<TColorRef> Expected; // columns 0, 1, ...
    };
    // Colour tables: blue, green, red, 0.
    const std::vector<TCase> cases = {
        {"1 bit: column 0 is bit 7", 1, InfoHeader(9, 2, 1, BI_RGB, 2, {0x000000FF, 0x0000FF00}), {0x80, 0x80},
         {RgbColor(0x00FF00), RgbColor(0x0000FF), RgbColor(0x0000FF), RgbColor(0x0000FF), RgbColor(0x0000FF),
          RgbColor(0x0000FF), RgbColor(0x0000FF), RgbColor(0x0000FF), RgbColor(0x00FF00)}},
        {"2 bits", 8, InfoHeader(4, 2, 2, BI_RGB, 0, {0x000001, 0x000002, 0x000003, 0x000004}), {0x1B},
         {RgbColor(0x000001), RgbColor(0x000002), RgbColor(0x000003), RgbColor(0x000004)}},
        {"4 bits", 4, InfoHeader(3, 2, 4, BI_RGB, 3, {0x110000, 0x002200, 0x000033}), {0x21, 0x00},
         {RgbColor(0x000033), RgbColor(0x002200), RgbColor(0x110000)}},
        {"8 bits, an index past the table", 8, InfoHeader(2, 2, 8, BI_RGB, 2, {0x123456, 0x654321}), {1, 7},
         {RgbColor(0x654321), 0}},
        {"16 bits 5-5-5", 16, InfoHeader(1, 2, 16, BI_RGB, 0), {0x1F, 0x7C}, {RgbColor(0xFF00FF)}},
        {"16 bits 5-6-5", 16, InfoHeader(1, 2, 16, BI_BITFIELDS, 0, {0xF800, 0x07E0, 0x001F}), {0xE0, 0x07},
         {RgbColor(0x00FF00)}},
        {"24 bits", 24, InfoHeader(2, 2, 24, BI_RGB, 0), {1, 2, 3, 4, 5, 6}, {RgbColor(0x030201), RgbColor(0x060504)}},
        {"32 bits", 32, InfoHeader(1, 2, 32, BI_RGB, 0), {1, 2, 3, 4}, {RgbColor(0x030201)}},
        {"32-bit fields", 32, InfoHeader(1, 2, 32, BI_BITFIELDS, 0, {0xFF0000, 0xFF00, 0xFF}), {9, 8, 7, 6},
         {RgbColor(0x070809)}},
        {"top-down 8 bits", 8, InfoHeader(1, -2, 8, BI_RGB, 2, {0xAA0000, 0x0000BB}), {1}, {RgbColor(0x0000BB)}},
    };
    for (const TCase& c : cases) {
        const int32_t width = int32_t(c.Expected.size());
        const auto dib = DibOver(width, 2, c.SectionBits, c.Info);
        // The section has two rows, so half its size is the length of one row with its padding.
        const int64_t step = dib->ImageSize() / 2;
        // The height lies at byte 8 of a 40-byte header. The section itself is made bottom-up in
        // every case; the sign in Info alone decides which row counts as the top one.
        const bool topDown = HeaderField<int32_t>(c.Info, 8) < 0;
        // In a bottom-up section the top row is the last in memory, hence the step of one row.
        std::memcpy(dib->Bits() + (topDown ? 0 : step), c.TopRow.data(), c.TopRow.size());
        for (int32_t x = 0; x < width; ++x) EXPECT_EQ(dib->GetPixelColor(x, 0), c.Expected[size_t(x)]) << c.Name << " " << x;
    }
}

TEST(RasterFilesTest, ACoreHeaderReadsThreeByteEntries) {
    TLeBytes info;
    // A core header has 12 bytes with 16-bit width and height, and its table starts right behind
    // it. Entries are three bytes long, so entry 1 lies at byte 15; a reader with four-byte steps
    // would take it from 16.
    info.U32(12).U16(3).U16(2).U16(1).U16(8);
    for (uint32_t rgb : {0x102030u, 0x405060u, 0x708090u}) info.U8(rgb).U8(rgb >> 8).U8(rgb >> 16);
    const auto dib = DibOver(3, 2, 8, info.Data);
    const uint8_t top[] = {2, 0, 1};
    // Three 8-bit pixels are padded to a row of 4 bytes, and the top row is the second one in
    // memory. Its indices 2, 0, 1 pick the table entries out of order.
    std::memcpy(dib->Bits() + 4, top, sizeof top);
    EXPECT_EQ(dib->GetWidth(), 3);
    EXPECT_EQ(dib->GetPixelColor(0, 0), RgbColor(0x708090));
    EXPECT_EQ(dib->GetPixelColor(1, 0), RgbColor(0x102030));
    EXPECT_EQ(dib->GetPixelColor(2, 0), RgbColor(0x405060));
}

TEST(RasterFilesTest, PixelColourRefusals) {
    struct TCase {
        const char* Name;
        uint16_t SectionBits;
        std::vector<uint8_t> Info;
        int32_t X, Y;
        // Either the text of the exception or, when a colour comes back, "white" or "a colour".
        const char* Expected;
    };
    std::vector<uint8_t> otherSize = InfoHeader(2, 2, 8, BI_RGB, 0);
    // Only the low byte of the size field changes, from 40 to 64, and the bytes are lengthened to
    // match. GetPixelColor answers such a header with white and no exception.
    otherSize[0] = 64;
    otherSize.resize(64);
    // Both bounds are tested at the first value outside, and the height counts as 2 for top-down
    // too. Compression 1 and 2 are the run-length forms. The 32-bit case with other fields has the
    // red and blue masks swapped. The case without a colour table ends after its 40 bytes.
    const std::vector<TCase> cases = {
        {"X = width", 24, InfoHeader(2, 2, 24, BI_RGB, 0), 2, 0, "X index out of bound"},
        {"X < 0", 24, InfoHeader(2, 2, 24, BI_RGB, 0), -1, 0, "X index out of bound"},
        {"Y = height", 24, InfoHeader(2, 2, 24, BI_RGB, 0), 0, 2, "Y index out of bound"},
        {"Y = height, top-down", 24, InfoHeader(2, -2, 24, BI_RGB, 0), 0, 2, "Y index out of bound"},
        {"RLE 8", 8, InfoHeader(2, 2, 8, 1, 2, {0, 0}), 0, 0, "GetPixelColor формат не поддерживается"},
        {"RLE 4", 8, InfoHeader(2, 2, 4, 2, 2, {0, 0}), 0, 0, "GetPixelColor формат не поддерживается"},
        {"32 bits, other fields", 32, InfoHeader(2, 2, 32, BI_BITFIELDS, 0, {0xFF, 0xFF00, 0xFF0000}), 0, 0,
         "GetPixelColor формат не поддерживается"},
        {"16 bits, other fields", 16, InfoHeader(2, 2, 16, BI_BITFIELDS, 0, {0xF00, 0xF0, 0xF}), 0, 0,
         "GetPixelColor формат не поддерживается"},
        {"no colour table", 8, InfoHeader(2, 2, 8, BI_RGB, 0), 0, 0, "Не найдена цветовая таблица"},
        {"bit count 0", 8, InfoHeader(2, 2, 0, BI_RGB, 0), 0, 0, "Формат не поддерживается"},
        {"bit count 3", 8, InfoHeader(2, 2, 3, BI_RGB, 0), 0, 0, "Не известный формат изображения"},
        {"header of 64 bytes", 8, otherSize, 1, 1, "white"},
    };
    for (const TCase& c : cases) {
        // Outside the try on purpose: the constructor has to accept these headers, so that the
        // text caught below comes from GetPixelColor.
        const auto dib = DibOver(2, 2, c.SectionBits, c.Info);
        std::string got;
        try {
            got = dib->GetPixelColor(c.X, c.Y) == RgbColor(0xFFFFFF) ? "white" : "a colour";
        } catch (const Exception& e) {
            got = e.what();
        }
        EXPECT_EQ(got, c.Expected) << c.Name;
    }
}

TEST(RasterFilesTest, ASectionMustHoldWhatItsHeaderDescribes) {
    const size_t before = LiveGdiObjectCount();
    // The header asks for 200 rows of 8 bytes, 1600 in all, while the section holds two rows of 4
    // bytes.
    EXPECT_THROW(DibOver(2, 2, 8, InfoHeader(2, 200, 32, BI_RGB, 0)), EInvalidArgument);
    // A row of nearly 2^33 bytes times nearly 2^31 rows comes close to 2^64, past the range of
    // int64_t, so the size check must hold without a plain product.
    EXPECT_THROW(DibOver(2, 2, 8, InfoHeader(0x7FFFFFFF, -0x7FFFFFFF, 32, BI_RGB, 0)), EInvalidArgument);
    // The section handed to the constructor is freed even when the constructor throws.
    EXPECT_EQ(LiveGdiObjectCount(), before);
    // The header claims 256 colours but the info ends after its 40 bytes. The name given as the
    // last argument appears in brackets in the message.
    EXPECT_EQ(ErrorText([] { CreateRasterFileDib(InfoHeader(4, 4, 8, BI_RGB, 256), 0, "Here"); }),
              "Внутренняя ошибка: Ошибка создания секции растра 87 (Here)"); // the table is missing
    EXPECT_EQ(ErrorText([] { CreateRasterFileDib(InfoHeader(0, 4, 24, BI_RGB, 0), 0, "Here"); }),
              "Внутренняя ошибка: Ошибка создания секции растра 87 (Here)");
    EXPECT_EQ(LiveGdiObjectCount(), before);
}

TEST(RasterFilesTest, OnlyOnePlaneOfOneBitIsMonochrome) {
    EXPECT_TRUE(IsMonochromeDib(*CreateRasterFileDib(InfoHeader(4, 1, 1, BI_RGB, 2, {0, 0}), 0, "Here")));
    // A table of two colours is not enough; the bit count decides.
    EXPECT_FALSE(IsMonochromeDib(*CreateRasterFileDib(InfoHeader(4, 1, 8, BI_RGB, 2, {0, 0}), 0, "Here")));
    EXPECT_FALSE(IsMonochromeDib(*CreateRasterFileDib(InfoHeader(4, 1, 4, BI_RGB, 2, {0, 0}), 0, "Here")));
}

// ---- Windows bitmaps ----

// The colour a pixel value of the picture has in the section.
TColorRef ExpectedColor(uint32_t value, uint16_t bitCount, const std::vector<uint32_t>& colors) {
    if (bitCount <= 8) return RgbColor(colors[value]);
    if (bitCount == 16) {
        // Widens 5 bits to 8 with rounding: 31 gives 255, 0 gives 0, and 16 gives (4080 + 15) / 31
        // = 132.
        const auto field = [&](int shift) { return uint32_t((((value >> shift) & 31) * 255 + 15) / 31); };
        return RgbColor(field(10) << 16 | field(5) << 8 | field(0));
    }
    return RgbColor(value);
}

TEST(RasterFilesTest, BitmapWindowsStartAtAByteOfTheFileRow) {
    struct TCase {
        uint16_t Bits;
        int32_t X, Y, Width, Height;
        int32_t XOffset;
    };
    // The section starts at the byte that holds the first pixel, and XOffset counts the pixels
    // before it in that byte. At 1 bit, column 13 is in byte 1, which starts at column 8, so the
    // offset is 5. At 4 bits, column 13 is the second half of byte 6, offset 1, and column 12 the
    // first half, offset 0. From 8 bits up it is 0.
    const TCase cases[] = {
        {1, 13, 2, 20, 3, 5}, {1, 0, 0, 37, 7, 0},  {4, 13, 1, 9, 4, 1}, {4, 12, 1, 9, 4, 0},
        {8, 13, 3, 5, 2, 0},  {16, 3, 0, 7, 7, 0},  {24, 36, 6, 1, 1, 0}, {32, 5, 2, 11, 3, 0},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(testing::Message() << c.Bits << " bits at " << c.X << ", " << c.Y);
        // Picture values index the colour table at depths up to 8 bits and so must stay below its
        // size. At 16 bits the limit 0x8000 keeps the unused top bit clear.
        const uint32_t limit = c.Bits <= 8 ? 1u << c.Bits : c.Bits == 16 ? 0x8000 : 0x1000000;
        const TTestPicture picture = PatternPicture(37, 7, limit, c.Bits);
        const std::vector<uint32_t> colors = c.Bits <= 8 ? TestPalette(size_t(1) << c.Bits) : std::vector<uint32_t>{};
        TFolderRasterProvider provider;
        const auto file = provider.OpenRasterFile(provider.Put("a.bmp", BmpFile(picture, c.Bits, colors)));
        EXPECT_EQ(file->GetWidth(), 37);
        EXPECT_EQ(file->GetHeight(), 7);
        EXPECT_EQ(file->GetBitsPerPixel(), c.Bits);
        const auto dib = file->GetDibSection(c.X, c.Y, c.Width, c.Height, nullptr);
        ASSERT_TRUE(dib);
        // The whole window comes from a single ReadRows call, and the stream is closed again by
        // the time the section is returned.
        EXPECT_EQ(provider.ReadRowsCalls, 1);
        EXPECT_EQ(provider.OpenStreams, 0);
        EXPECT_EQ(dib->XOffset(), c.XOffset);
        // The section is wider than the window by the pixels in front of it; callers must skip
        // XOffset columns, as the loop below does.
        EXPECT_EQ(dib->GetWidth(), c.Width + c.XOffset);
        EXPECT_EQ(dib->GetHeight(), c.Height);
        EXPECT_EQ(HeaderField<int32_t>({dib->Info(), size_t(dib->InfoSize())}, 8), c.Height); // bottom-up
        // Rows are padded to 4 bytes. In the first case 20 + 5 = 25 bits fit one group of 32, so 3
        // rows take 12 bytes; the 4-bit window at 13 has 40 bits, 8 bytes a row, 32 in all.
        EXPECT_EQ(dib->ImageSize(), int64_t(c.Height) * (((c.Width + c.XOffset) * c.Bits + 31) / 32 * 4));
        EXPECT_EQ(IsMonochromeDib(*dib), c.Bits == 1);
        for (int32_t y = 0; y < c.Height; ++y)
            for (int32_t x = 0; x < c.Width; ++x)
                ASSERT_EQ(dib->GetPixelColor(dib->XOffset() + x, y),
                          ExpectedColor(picture.At(c.X + x, c.Y + y), c.Bits, colors))
                    << x << ", " << y;
        // Open and GetDibSection each ask for a stream of their own, so the file stays unopened
        // between the two calls.
        EXPECT_EQ(provider.Contexts, (std::vector<std::string>{"TBmpFile.Open", "TBmpFile.GetDibSection"}));
    }
}

TEST(RasterFilesTest, TopDownAndBottomUpBitmapsGiveEqualSections) {
    for (uint16_t bits : {1, 4, 8, 24}) {
        const TTestPicture picture = PatternPicture(21, 9, bits <= 8 ? 1u << bits : 0x1000000, 7);
        const std::vector<uint32_t> colors = bits <= 8 ? TestPalette(size_t(1) << bits) : std::vector<uint32_t>{};
        TFolderRasterProvider provider;
        const auto up = provider.OpenRasterFile(provider.Put("up.bmp", BmpFile(picture, bits, colors, false)));
        const auto down = provider.OpenRasterFile(provider.Put("down.bmp", BmpFile(picture, bits, colors, true)));
        // GetHeight gives the number of rows without the sign, although the header of this file
        // stores -9.
        EXPECT_EQ(down->GetHeight(), 9);
        const auto a = up->GetDibSection(3, 2, 15, 6, nullptr);
        const auto b = down->GetDibSection(3, 2, 15, 6, nullptr);
        // Sizes first, and with ASSERT, since memcmp below reads the length of a from both
        // sections.
        ASSERT_EQ(a->ImageSize(), b->ImageSize());
        ASSERT_EQ(a->InfoSize(), b->InfoSize());
        EXPECT_EQ(std::memcmp(a->Info(), b->Info(), size_t(a->InfoSize())), 0) << bits;
        // Compares whole rows, so the bits before the window and the padding must agree too, not
        // just the visible pixels.
        EXPECT_EQ(std::memcmp(a->Bits(), b->Bits(), size_t(a->ImageSize())), 0) << bits;
        EXPECT_EQ(provider.ReadRowsCalls, 2);
    }
}

TEST(RasterFilesTest, BitmapHeaderTexts) {
    const TTestPicture picture = PatternPicture(5, 3, 256);
    TFolderRasterProvider provider;
    const auto file = provider.OpenRasterFile(provider.Put("a.bmp", BmpFile(picture, 8, TestPalette(256), true)));
    TStringList lines;
    file->DescribeHeader(lines);
    file->DescribePalette(lines);
    const char* const expected[] = {"biWidth:\t5",           "biHeight:\t-3",          "biPlanes:\t1",
                                    "biBitCount:\t8",        "biCompression:\t0",      "biSizeImage:\t0",
                                    "biXPelsPerMeter:\t2835", "biYPelsPerMeter:\t2835", "biClrUsed:\t256",
                                    "biClrImportant:\t0"};
    // Ten header lines in all: DescribePalette adds none for this bitmap. The height is shown as
    // stored, with its minus sign, unlike the result of GetHeight.
    ASSERT_EQ(lines.Count(), 10);
    for (int i = 0; i < 10; ++i) EXPECT_EQ(lines.Strings(i), expected[i]);
    const auto& header = dynamic_cast<const TBmpFile&>(*file).Header();
    // 14 bytes of file header and 40 of info header, then 256 entries of 4 bytes. Header keeps
    // them as one block from the first byte of the file.
    EXPECT_EQ(header.size(), 54u + 1024u);
    EXPECT_EQ(header[0], 'B');
}

TEST(RasterFilesTest, OpenAgainReplacesTheHeader) {
    TFolderRasterProvider provider;
    TBmpFile file(provider);
    file.Open(provider.Put("a.bmp", BmpFile(PatternPicture(5, 3, 2), 1, TestPalette(2))));
    // The first file has a colour table and the second has none, so a table left over from the
    // first would make the header longer than 54 bytes.
    file.Open(provider.Put("b.bmp", BmpFile(PatternPicture(8, 4, 0x1000000), 24, {})));
    EXPECT_EQ(file.FileName(), "b.bmp");
    EXPECT_EQ(file.GetWidth(), 8);
    EXPECT_EQ(file.GetBitsPerPixel(), 24);
    EXPECT_EQ(file.Header().size(), 54u);
}

} // namespace
} // namespace korvo

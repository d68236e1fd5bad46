// Raster files for the tests of the raster file readers, written byte by
// byte from the layouts of the formats (never by our own writer), and a
// provider that reads them from a temporary folder, counting its streams
// and its row reads.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/Exceptions.h"
#include "platform/Streams.h"
#include "render/RasterFiles.h"
#include "support/TestSupport.h"

namespace korvo::test {

// Little-endian bytes appended one field at a time.
struct TLeBytes {
    std::vector<uint8_t> Data;

    TLeBytes& U8(uint32_t v) {
        Data.push_back(uint8_t(v));
        return *this;
    }
    TLeBytes& U16(uint32_t v) { return U8(v).U8(v >> 8); }
    TLeBytes& U32(uint32_t v) { return U16(v).U16(v >> 16); }
    TLeBytes& Raw(const std::vector<uint8_t>& bytes) {
        Data.insert(Data.end(), bytes.begin(), bytes.end());
        return *this;
    }
    TLeBytes& Zeros(size_t count) {
        Data.insert(Data.end(), count, 0);
        return *this;
    }
    std::string Text() const { return {Data.begin(), Data.end()}; }
};

// A picture of pixel values (palette indices, 0xRRGGBB, or 16-bit words),
// rows from the top.
struct TTestPicture {
    int32_t Width = 0;
    int32_t Height = 0;
    std::vector<uint32_t> Pixels;

    uint32_t At(int32_t x, int32_t y) const { return Pixels[size_t(y) * size_t(Width) + size_t(x)]; }
};

// 256 colours 0xRRGGBB (red the index), different from one another.
std::vector<uint32_t> TestPalette(size_t count);

// The text of the error an action raises, or "(no error)".
template <class F> std::string ErrorText(F&& action) {
    try {
        action();
    } catch (const Exception& e) {
        return e.what();
    }
    return "(no error)";
}

// Values below limit from a small linear congruential sequence.
TTestPicture PatternPicture(int32_t width, int32_t height, uint32_t limit, uint32_t seed = 1);

// 0xRRGGBB as a GDI colour value (red in the low byte).
constexpr TColorRef RgbColor(uint32_t rgb) {
    return ((rgb >> 16) & 0xFF) | (rgb & 0xFF00) | ((rgb & 0xFF) << 16);
}

// One row of a Windows bitmap: pixels packed high bits first (1 and 4
// bits), bytes, words, blue-green-red (24), blue-green-red-0 (32); padded to 4.
std::vector<uint8_t> BmpRow(const TTestPicture& picture, int32_t y, uint16_t bitCount);

// A Windows bitmap file: file header, a 40-byte info header, the masks
// (bit fields) or colour table (0xRRGGBB each), then the rows, from the
// bottom or, top-down, from the top (a negative height in the header).
std::string BmpFile(const TTestPicture& picture, uint16_t bitCount, const std::vector<uint32_t>& colors,
                    bool topDown = false, uint32_t compression = BI_RGB, const std::vector<uint32_t>& masks = {});

// The fields of a PCX header.
struct TPcxHeader {
    uint8_t Version = 5;
    uint8_t Encoding = 1;
    uint8_t BitsPerPixel = 8;
    uint8_t Planes = 1;
    int32_t Width = 1;
    int32_t Height = 1;
    uint16_t BytesPerLine = 0; // 0: the row's bytes rounded up to even
    std::vector<uint32_t> Palette16; // 0xRRGGBB; missing entries are black
};
// The 128-byte header, the scan-line data as given and, when palette256 has
// entries, the marker 12 and 256 triples (missing ones black).
std::string PcxFile(const TPcxHeader& header, const std::vector<uint8_t>& data,
                    const std::vector<uint32_t>& palette256 = {});
// The run-length form of bytes: runs of equal bytes as 0xC0 | count and the
// byte, bytes of 0xC0 and more as runs of one, others as they are.
std::vector<uint8_t> PcxRuns(const std::vector<uint8_t>& bytes);

// Raster files in a temporary folder, by name. Counts the streams not yet
// freed and the calls of ReadRows.
class TFolderRasterProvider : public TRasterFileProvider {
public:
    TFolderRasterProvider();

    std::string Put(const std::string& name, const std::string& bytes) const;
    const TempDir& Folder() const noexcept { return folder_; }

    std::unique_ptr<TStream> OpenStream(const std::string& context, const std::string& fileName) override;
    void ReadRows(TStream& stream, int32_t offset, int32_t stride, int32_t rowSize, int32_t count,
                  void* dest) override;

    int OpenStreams = 0;
    int ReadRowsCalls = 0;
    std::vector<std::string> Contexts;

private:
    TempDir folder_;
};

} // namespace korvo::test

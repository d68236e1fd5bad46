// Raster test files written by hand and the folder provider of the tests.
#include "render/RasterTestFiles.h"

#include "render/BmpFiles.h"
#include "render/PcxFiles.h"

namespace korvo::test {

std::vector<uint32_t> TestPalette(size_t count) {
    std::vector<uint32_t> colors;
    for (uint32_t i = 0; i < count; ++i) colors.push_back(i << 16 | (255 - i) << 8 | 7);
    return colors;
}

TTestPicture PatternPicture(int32_t width, int32_t height, uint32_t limit, uint32_t seed) {
    TTestPicture picture{width, height, {}};
    uint32_t state = seed;
    for (int64_t i = 0; i < int64_t(width) * height; ++i) {
        state = state * 1103515245u + 12345u;
        picture.Pixels.push_back((state >> 8) % limit);
    }
    return picture;
}

std::vector<uint8_t> BmpRow(const TTestPicture& picture, int32_t y, uint16_t bitCount) {
    TLeBytes row;
    if (bitCount < 8) {
        const int perByte = 8 / bitCount;
        for (int32_t x = 0; x < picture.Width; x += perByte) {
            uint32_t byte = 0;
            for (int i = 0; i < perByte; ++i) {
                const uint32_t value = x + i < picture.Width ? picture.At(x + i, y) : 0;
                byte |= value << (8 - bitCount * (i + 1));
            }
            row.U8(byte);
        }
    } else {
        for (int32_t x = 0; x < picture.Width; ++x) {
            const uint32_t v = picture.At(x, y);
            switch (bitCount) {
            case 8: row.U8(v); break;
            case 16: row.U16(v); break;
            case 24: row.U8(v).U8(v >> 8).U8(v >> 16); break;
            default: row.U8(v).U8(v >> 8).U8(v >> 16).U8(0); break;
            }
        }
    }
    while (row.Data.size() % 4) row.U8(0);
    return row.Data;
}

std::string BmpFile(const TTestPicture& picture, uint16_t bitCount, const std::vector<uint32_t>& colors, bool topDown,
                    uint32_t compression, const std::vector<uint32_t>& masks) {
    const uint32_t offBits = 54 + 4 * uint32_t(colors.size() + masks.size());
    TLeBytes file;
    const size_t rowSize = BmpRow(picture, 0, bitCount).size();
    file.U8('B').U8('M').U32(offBits + uint32_t(rowSize) * uint32_t(picture.Height)).U32(0).U32(offBits);
    file.U32(40).U32(uint32_t(picture.Width)).U32(uint32_t(topDown ? -picture.Height : picture.Height)).U16(1);
    file.U16(bitCount).U32(compression).U32(0).U32(2835).U32(2835).U32(uint32_t(colors.size())).U32(0);
    for (uint32_t mask : masks) file.U32(mask);
    for (uint32_t rgb : colors) file.U8(rgb).U8(rgb >> 8).U8(rgb >> 16).U8(0);
    for (int32_t i = 0; i < picture.Height; ++i) file.Raw(BmpRow(picture, topDown ? i : picture.Height - 1 - i, bitCount));
    return file.Text();
}

std::string PcxFile(const TPcxHeader& header, const std::vector<uint8_t>& data, const std::vector<uint32_t>& palette256) {
    TLeBytes file;
    uint32_t bytesPerLine = header.BytesPerLine;
    if (bytesPerLine == 0) bytesPerLine = ((uint32_t(header.Width) * header.BitsPerPixel + 7) / 8 + 1) / 2 * 2;
    file.U8(10).U8(header.Version).U8(header.Encoding).U8(header.BitsPerPixel);
    file.U16(0).U16(0).U16(uint32_t(header.Width - 1)).U16(uint32_t(header.Height - 1)).U16(300).U16(300);
    for (size_t i = 0; i < 16; ++i) {
        const uint32_t rgb = i < header.Palette16.size() ? header.Palette16[i] : 0;
        file.U8(rgb >> 16).U8(rgb >> 8).U8(rgb);
    }
    file.U8(0).U8(header.Planes).U16(bytesPerLine).U16(1).Zeros(58);
    file.Raw(data);
    if (!palette256.empty()) {
        file.U8(12);
        for (size_t i = 0; i < 256; ++i) {
            const uint32_t rgb = i < palette256.size() ? palette256[i] : 0;
            file.U8(rgb >> 16).U8(rgb >> 8).U8(rgb);
        }
    }
    return file.Text();
}

std::vector<uint8_t> PcxRuns(const std::vector<uint8_t>& bytes) {
    std::vector<uint8_t> out;
    for (size_t i = 0; i < bytes.size();) {
        size_t run = 1;
        while (i + run < bytes.size() && run < 63 && bytes[i + run] == bytes[i]) ++run;
        if (run > 1 || bytes[i] >= 0xC0) {
            out.push_back(uint8_t(0xC0 | run));
            out.push_back(bytes[i]);
        } else {
            out.push_back(bytes[i]);
        }
        i += run;
    }
    return out;
}

namespace {

// A file stream that tells its provider when it is freed.
class TCountedFileStream : public TFileStream {
public:
    TCountedFileStream(const std::string& path, int& open) : TFileStream(path, fmOpenRead | fmShareDenyWrite), open_(open) {
        ++open_;
    }
    ~TCountedFileStream() override { --open_; }

private:
    int& open_;
};

} // namespace

TFolderRasterProvider::TFolderRasterProvider() {
    RegisterBmpRasterReader(*this);
    RegisterPcxRasterReader(*this);
}

std::string TFolderRasterProvider::Put(const std::string& name, const std::string& bytes) const {
    WriteFileBytes(folder_ / name, bytes);
    return name;
}

std::unique_ptr<TStream> TFolderRasterProvider::OpenStream(const std::string& context, const std::string& fileName) {
    Contexts.push_back(context);
    return std::make_unique<TCountedFileStream>(folder_ / fileName, OpenStreams);
}

void TFolderRasterProvider::ReadRows(TStream& stream, int32_t offset, int32_t stride, int32_t rowSize, int32_t count,
                                     void* dest) {
    ++ReadRowsCalls;
    TRasterFileProvider::ReadRows(stream, offset, stride, rowSize, count, dest);
}

} // namespace korvo::test

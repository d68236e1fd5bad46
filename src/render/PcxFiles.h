// The reader of PCX files: Open keeps the 128-byte header and, for 256-colour
// files of version 5, the palette at the end of the file; a window is
// decoded scan line by scan line from the top of the file down to its last
// row through the reader's buffer, asking the cancel query after every row.
//
// Layouts: 8 bits x 3 planes (a 24-bit section), 8 x 1 (8 bits with the
// 256-colour palette), 1 x 4 (4 bits, 16 colours of the header) and 1 x 1
// (1 bit); encodings 0 (stored) and 1 (run-length).
#pragma once

#include <array>
#include <optional>

#include "render/RasterFiles.h"

namespace korvo {

class TPcxFileReader : public TRasterFileReader {
public:
    using TRasterFileReader::TRasterFileReader;
};

constexpr size_t PcxHeaderSize = 128;

class TPcxFile : public TRasterFile {
public:
    using TRasterFile::TRasterFile;

    void Open(const std::string& fileName) override;
    int32_t GetWidth() const override;
    int32_t GetHeight() const override;
    int32_t GetBitsPerPixel() const override;
    // 1 and 4-bit windows start at the column rounded down to 8 (XOffset the
    // difference). A header palette of 1 x 4 or 1 x 1 files that is all
    // black is replaced in the kept header by a default one first.
    std::unique_ptr<TRasterFileDib> GetDibSection(int32_t x, int32_t y, int32_t width, int32_t height,
                                                  const TRasterCancelQuery& onCancel) override;
    void DescribeHeader(TStringList& lines) const override;
    void DescribePalette(TStringList& lines) const override;

    const std::array<uint8_t, PcxHeaderSize>& Header() const noexcept { return header_; }
    // 256 red, green, blue triples, when the file has them.
    const std::optional<std::array<uint8_t, 768>>& Palette256() const noexcept { return palette256_; }

private:
    std::array<uint8_t, PcxHeaderSize> header_{};
    std::optional<std::array<uint8_t, 768>> palette256_;
};

// Registers TPcxFile as "Растры PCX" ("*.pcx").
void RegisterPcxRasterReader(TRasterFileProvider& provider);

} // namespace korvo

// The reader of Windows bitmap files: Open keeps everything before the
// pixel data (file header, info header, masks, colour table); a window is
// read with one ReadRows call of the provider straight into a section that
// shares the file's info header, so a remote file costs one request.
//
// Uncompressed and bit-field files of 1, 4, 8, 16, 24 and 32 bits with an
// info header of 40, 108 or 124 bytes are read; run-length and other
// compressed files, core headers and several planes are refused on Open.
#pragma once

#include "render/RasterFiles.h"

namespace korvo {

class TBmpFileReader : public TRasterFileReader {
public:
    using TRasterFileReader::TRasterFileReader;
};

class TBmpFile : public TRasterFile {
public:
    using TRasterFile::TRasterFile;

    void Open(const std::string& fileName) override;
    int32_t GetWidth() const override;
    int32_t GetHeight() const override;
    int32_t GetBitsPerPixel() const override;
    // The section starts at a byte of the file row: a 1-bit window at the
    // column rounded down to 8, a 4-bit one at an even column (XOffset the
    // difference); the cancel query is not asked.
    std::unique_ptr<TRasterFileDib> GetDibSection(int32_t x, int32_t y, int32_t width, int32_t height,
                                                  const TRasterCancelQuery& onCancel) override;
    void DescribeHeader(TStringList& lines) const override;

    // The file's first bfOffBits bytes.
    const std::vector<uint8_t>& Header() const noexcept { return header_; }

private:
    std::vector<uint8_t> header_;
};

// Registers TBmpFile as "Растры Windows" ("*.bmp").
void RegisterBmpRasterReader(TRasterFileProvider& provider);

} // namespace korvo

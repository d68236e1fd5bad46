// Windows bitmap files: the header kept on Open and windows read row by row.
#include "render/BmpFiles.h"

#include <limits>

#include "platform/SysUtils.h"

namespace korvo {

namespace {

// File offsets of the fields of the file and info headers.
constexpr size_t kOffBits = 10, kInfo = 14, kWidth = 18, kHeight = 22, kPlanes = 26, kBitCount = 28,
                 kCompression = 30, kSizeImage = 34, kXPelsPerMeter = 38, kYPelsPerMeter = 42, kClrUsed = 46,
                 kClrImportant = 50;
// The file header and the shortest info header.
constexpr int64_t kMinOffBits = 54;
// Room for the longest info header, masks and a colour table, and more
// for files that keep other data before their pixels; beyond it the
// offset is taken for a broken one.
constexpr int64_t kMaxOffBits = int64_t(1) << 20;
constexpr uint32_t kRle8 = 1, kRle4 = 2;

const char* const kBadOffset = "Ошибка чтения файла BMP: неверное смещение данных растра";
const char* const kBadSize = "Ошибка чтения файла BMP: неверный размер изображения";
const char* const kUnsupported = "Ошибка чтения файла BMP: формат файла не поддерживается";
const char* const kCompressed = "Ошибка чтения файла BMP: сжатые растры (RLE) не поддерживаются";

int64_t BmpRowSize(int64_t bitsPerPixel, int64_t width) {
    return ((bitsPerPixel * width + 31) / 32) * 4;
}

// Everything a window read relies on, checked before the header is kept:
// the info block holds its header, masks and colour table; the pixels are
// rows the sections can hold, at offsets the provider's reads can reach.
void CheckBmpHeader(const std::vector<uint8_t>& header) {
    const auto field = [&](size_t offset) { return HeaderField<uint32_t>(header, offset); };
    const uint32_t infoSize = field(kInfo);
    if (infoSize != 40 && infoSize != 108 && infoSize != 124) throw Exception(kUnsupported);
    if (kInfo + infoSize > header.size()) throw Exception(kBadOffset);
    const uint16_t bitCount = HeaderField<uint16_t>(header, kBitCount);
    if (HeaderField<uint16_t>(header, kPlanes) != 1) throw Exception(kUnsupported);
    if (bitCount != 1 && bitCount != 4 && bitCount != 8 && bitCount != 16 && bitCount != 24 && bitCount != 32)
        throw Exception(kUnsupported);
    const uint32_t compression = field(kCompression);
    if (compression == kRle8 || compression == kRle4) throw Exception(kCompressed);
    if (compression != BI_RGB && !(compression == BI_BITFIELDS && (bitCount == 16 || bitCount == 32)))
        throw Exception(kUnsupported);

    const int64_t width = HeaderField<int32_t>(header, kWidth);
    const int64_t height = HeaderField<int32_t>(header, kHeight);
    const int64_t rows = height < 0 ? -height : height;
    const int64_t rowSize = BmpRowSize(bitCount, width);
    if (width <= 0 || height == 0 || width > MaxBitmapPixels || rowSize > MaxDibSectionBytes ||
        int64_t(header.size()) + rowSize * rows > std::numeric_limits<int32_t>::max())
        throw Exception(kBadSize);

    BITMAPINFOHEADER info;
    std::memcpy(&info, header.data() + kInfo, sizeof info);
    if (kInfo + DibInfoBytesNeeded(info) > header.size()) throw Exception(kBadOffset);
}

} // namespace

void TBmpFile::Open(const std::string& fileName) {
    SetFileName(fileName);
    const std::unique_ptr<TStream> stream = Provider().OpenStream("TBmpFile.Open", fileName);
    TBmpFileReader reader(Provider(), *stream, RasterFileBufferSize);
    std::vector<uint8_t> header(kInfo);
    reader.Read(header.data(), int64_t(kInfo));
    const int64_t offBits = HeaderField<uint32_t>(header, kOffBits);
    if (offBits < kMinOffBits || offBits > kMaxOffBits || offBits > stream->Size()) throw Exception(kBadOffset);
    header.resize(size_t(offBits));
    reader.Read(header.data() + kInfo, offBits - int64_t(kInfo));
    CheckBmpHeader(header);
    header_ = std::move(header);
}

int32_t TBmpFile::GetWidth() const {
    return HeaderField<int32_t>(header_, kWidth);
}

int32_t TBmpFile::GetHeight() const {
    const int32_t height = HeaderField<int32_t>(header_, kHeight);
    return height < 0 ? -height : height;
}

int32_t TBmpFile::GetBitsPerPixel() const {
    return int32_t(HeaderField<uint16_t>(header_, kBitCount)) * HeaderField<uint16_t>(header_, kPlanes);
}

std::unique_ptr<TRasterFileDib> TBmpFile::GetDibSection(int32_t x, int32_t y, int32_t width, int32_t height,
                                                        const TRasterCancelQuery&) {
    CheckWindow(x, y, width, height);
    const int64_t bits = GetBitsPerPixel();
    const int32_t x0 = bits == 1 ? x / 8 * 8 : bits == 4 ? x / 2 * 2 : x;
    const int32_t sectionWidth = x + width - x0;

    // The section shares the file's info block, with the window's size.
    std::vector<uint8_t> info(header_.begin() + kInfo, header_.end());
    const int32_t sectionHeight = height; // positive: bottom-up
    std::memcpy(info.data() + (kWidth - kInfo), &sectionWidth, sizeof sectionWidth);
    std::memcpy(info.data() + (kHeight - kInfo), &sectionHeight, sizeof sectionHeight);

    // Rows of the file from the top (top-down files) or from the lowest
    // requested row up (bottom-up files), each from the window's first byte.
    const int64_t fileHeight = HeaderField<int32_t>(header_, kHeight);
    const int64_t rowSize = BmpRowSize(bits, GetWidth());
    const int64_t sectionRowSize = BmpRowSize(bits, sectionWidth);
    const int64_t firstByte = x * bits / 8;
    const int64_t offset = int64_t(header_.size()) + firstByte +
                           (fileHeight < 0 ? y * rowSize : rowSize * (fileHeight - y - height));
    const int64_t stride = fileHeight < 0 ? -rowSize : rowSize;

    const std::unique_ptr<TStream> stream = Provider().OpenStream("TBmpFile.GetDibSection", FileName());
    // Every pixel of the window must be in the file; the bytes that pad a
    // section row may lie past its end.
    const int64_t windowBytes = ((int64_t(x) + width) * bits + 7) / 8 - firstByte;
    if (offset + (height - 1) * rowSize + windowBytes > stream->Size()) RaiseRasterFileEnd();

    std::unique_ptr<TRasterFileDib> dib = CreateRasterFileDib(std::move(info), x - x0, "TBmpFile.GetDibSection");
    Provider().ReadRows(*stream, int32_t(offset), int32_t(stride), int32_t(sectionRowSize), height, dib->Bits());
    return dib;
}

void TBmpFile::DescribeHeader(TStringList& lines) const {
    static constexpr std::pair<const char*, size_t> fields[] = {
        {"biWidth:\t%d", kWidth},           {"biHeight:\t%d", kHeight},
        {"biPlanes:\t%d", kPlanes},         {"biBitCount:\t%d", kBitCount},
        {"biCompression:\t%d", kCompression}, {"biSizeImage:\t%d", kSizeImage},
        {"biXPelsPerMeter:\t%d", kXPelsPerMeter}, {"biYPelsPerMeter:\t%d", kYPelsPerMeter},
        {"biClrUsed:\t%d", kClrUsed},       {"biClrImportant:\t%d", kClrImportant},
    };
    for (const auto& [format, offset] : fields) {
        const bool word = offset == kPlanes || offset == kBitCount;
        const int32_t value = word ? int32_t(HeaderField<uint16_t>(header_, offset)) : HeaderField<int32_t>(header_, offset);
        lines.Add(Format(format, {value}));
    }
}

void RegisterBmpRasterReader(TRasterFileProvider& provider) {
    provider.RegisterFileClass<TBmpFile>("Растры Windows", "*.bmp");
}

} // namespace korvo

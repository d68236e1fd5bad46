// PCX files: the header and palette kept on Open, windows decoded by scan line.
#include "render/PcxFiles.h"

#include <algorithm>

#include "platform/SysUtils.h"

namespace korvo {

namespace {

// Header offsets.
constexpr size_t kManufacturer = 0, kVersion = 1, kEncoding = 2, kBitsPerPixel = 3, kXmin = 4, kYmin = 6, kXmax = 8,
                 kYmax = 10, kHDpi = 12, kVDpi = 14, kPalette = 16, kReserved = 64, kPlanes = 65, kBytesPerLine = 66,
                 kPaletteInfo = 68;
// The 256-colour palette: a marker byte and 768 bytes at the end of the file.
constexpr int64_t kPalette256Block = 769;
// Scan lines are padded to an even length; a line longer than a row needs
// by more than this is taken for a broken header.
constexpr int64_t kMaxLinePadding = 16;

const char* const kBadSize = "Ошибка чтения файла PCX: неверный размер изображения";
const char* const kBadLine = "Ошибка чтения файла PCX: неверная длина строки";
const char* const kNoPalette = "Ошибка чтения файла PCX: файл слишком короткий для палитры";
const char* const kUnsupported = "Ошибка чтения данных PCX: формат файла не поддерживается";
const char* const kUnknownEncoding = "Ошибка чтения файла PCX: неизвестный метод сжатия";

using THeader = std::array<uint8_t, PcxHeaderSize>;

int32_t PcxWidth(const THeader& h) {
    return int32_t(HeaderField<int16_t>(h, kXmax)) - HeaderField<int16_t>(h, kXmin) + 1;
}

int32_t PcxHeight(const THeader& h) {
    return int32_t(HeaderField<int16_t>(h, kYmax)) - HeaderField<int16_t>(h, kYmin) + 1;
}

int64_t PcxBytesPerLine(const THeader& h) {
    return HeaderField<uint16_t>(h, kBytesPerLine);
}

// The layouts read, by bits per pixel and planes.
enum class TPcxLayout { Rgb, Indexed, FourPlanes, Mono };
struct TPcxLayoutInfo {
    uint8_t BitsPerPixel;
    uint8_t Planes;
    TPcxLayout Layout;
    int32_t SectionBits;
    int32_t Colors;
};
constexpr TPcxLayoutInfo kLayouts[] = {
    {8, 3, TPcxLayout::Rgb, 24, 0},
    {8, 1, TPcxLayout::Indexed, 8, 256},
    {1, 4, TPcxLayout::FourPlanes, 4, 16},
    {1, 1, TPcxLayout::Mono, 1, 2},
};

const TPcxLayoutInfo* PcxLayoutOf(const THeader& h) {
    for (const TPcxLayoutInfo& info : kLayouts)
        if (info.BitsPerPixel == h[kBitsPerPixel] && info.Planes == h[kPlanes]) return &info;
    return nullptr;
}

// Replaces the first colours of the header palette when they are all black:
// 16 colours, the last one white, or black and white.
void ApplyDefaultPalette(THeader& h, int32_t colors) {
    uint8_t* const palette = h.data() + kPalette;
    const size_t bytes = size_t(colors) * 3;
    if (std::any_of(palette, palette + bytes, [](uint8_t b) { return b != 0; })) return;
    std::fill(palette + bytes - 3, palette + bytes, uint8_t(0xFF));
}

// One scan line (all planes) into line; encoding 1 runs are cut at the end
// of the line.
void DecodeScanLine(TPcxFileReader& reader, uint8_t encoding, std::vector<uint8_t>& line, bool skip) {
    const size_t length = line.size();
    if (encoding == 0) {
        if (skip) reader.GetStream().Seek(int64_t(length), TSeekOrigin::soCurrent);
        else reader.ReadDirect(line.data(), int64_t(length));
        return;
    }
    if (encoding != 1) throw Exception(kUnknownEncoding);
    size_t filled = 0;
    while (filled < length) {
        const uint8_t b = reader.ReadByte();
        if (b >= 0xC0) {
            const size_t count = std::min<size_t>(b & 0x3F, length - filled);
            const uint8_t value = reader.ReadByte();
            std::fill_n(line.begin() + ptrdiff_t(filled), count, value);
            filled += count;
        } else {
            line[filled++] = b;
        }
    }
}

// A decoded scan line from column x0 (x for whole-byte pixels) into a section row.
void ConvertScanLine(TPcxLayout layout, const uint8_t* line, int64_t bytesPerLine, int32_t x0, int32_t width,
                     uint8_t* row) {
    switch (layout) {
    case TPcxLayout::Rgb: {
        const uint8_t* const red = line + x0;
        const uint8_t* const green = red + bytesPerLine;
        const uint8_t* const blue = green + bytesPerLine;
        for (int32_t i = 0; i < width; ++i) {
            row[3 * i] = blue[i];
            row[3 * i + 1] = green[i];
            row[3 * i + 2] = red[i];
        }
        break;
    }
    case TPcxLayout::Indexed: std::copy_n(line + x0, width, row); break;
    case TPcxLayout::FourPlanes:
        for (int32_t i = 0; i < width; ++i) {
            const int32_t column = x0 + i;
            const int shift = 7 - column % 8;
            uint8_t index = 0;
            for (int plane = 0; plane < 4; ++plane)
                index |= uint8_t(((line[plane * bytesPerLine + column / 8] >> shift) & 1) << plane);
            uint8_t& target = row[i / 2];
            target = i % 2 ? uint8_t((target & 0xF0) | index) : uint8_t((target & 0x0F) | (index << 4));
        }
        break;
    case TPcxLayout::Mono: std::copy_n(line + x0 / 8, (width + 7) / 8, row); break;
    }
}

} // namespace

void TPcxFile::Open(const std::string& fileName) {
    SetFileName(fileName);
    const std::unique_ptr<TStream> stream = Provider().OpenStream("TPcxFile.Open", fileName);
    TPcxFileReader reader(Provider(), *stream, RasterFileBufferSize);
    THeader header;
    reader.Read(header.data(), int64_t(header.size()));

    const int32_t width = PcxWidth(header);
    if (width < 1 || PcxHeight(header) < 1) throw Exception(kBadSize);
    const int64_t needed = (int64_t(width) * header[kBitsPerPixel] + 7) / 8;
    const int64_t bytesPerLine = PcxBytesPerLine(header);
    if (bytesPerLine < std::max<int64_t>(needed, 1) || bytesPerLine > needed + kMaxLinePadding)
        throw Exception(kBadLine);

    std::optional<std::array<uint8_t, 768>> palette;
    if (header[kVersion] > 4 && header[kBitsPerPixel] * header[kPlanes] == 8) {
        if (stream->Size() < int64_t(PcxHeaderSize) + kPalette256Block) throw Exception(kNoPalette);
        reader.Seek(-int32_t(kPalette256Block), 2);
        reader.ReadByte(); // the marker, 12
        palette.emplace();
        reader.Read(palette->data(), int64_t(palette->size()));
    }
    header_ = header;
    palette256_ = palette;
}

int32_t TPcxFile::GetWidth() const {
    return PcxWidth(header_);
}

int32_t TPcxFile::GetHeight() const {
    return PcxHeight(header_);
}

int32_t TPcxFile::GetBitsPerPixel() const {
    const TPcxLayoutInfo* const layout = PcxLayoutOf(header_);
    return layout ? layout->SectionBits : 0;
}

std::unique_ptr<TRasterFileDib> TPcxFile::GetDibSection(int32_t x, int32_t y, int32_t width, int32_t height,
                                                        const TRasterCancelQuery& onCancel) {
    CheckWindow(x, y, width, height);
    const TPcxLayoutInfo* const layout = PcxLayoutOf(header_);
    if (!layout) throw Exception(kUnsupported);
    const bool bitPlanes = layout->BitsPerPixel == 1;
    const int32_t x0 = bitPlanes ? x / 8 * 8 : x;
    const int32_t sectionWidth = x + width - x0;
    if (bitPlanes) ApplyDefaultPalette(header_, layout->Colors);

    // A plain info header with the palette as its colour table.
    std::vector<uint8_t> info(44 + 4 * size_t(layout->Colors), 0);
    BITMAPINFOHEADER h;
    h.biWidth = sectionWidth;
    h.biHeight = height;
    h.biBitCount = uint16_t(layout->SectionBits);
    h.biClrUsed = h.biClrImportant = uint32_t(layout->Colors);
    std::memcpy(info.data(), &h, sizeof h);
    const uint8_t* const triples = layout->Layout == TPcxLayout::Indexed
                                       ? (palette256_ ? palette256_->data() : nullptr)
                                       : header_.data() + kPalette;
    for (int32_t i = 0; triples && i < layout->Colors; ++i) {
        uint8_t* const entry = info.data() + sizeof h + 4 * size_t(i);
        entry[0] = triples[3 * i + 2];
        entry[1] = triples[3 * i + 1];
        entry[2] = triples[3 * i];
    }
    std::unique_ptr<TRasterFileDib> dib = CreateRasterFileDib(std::move(info), x - x0, "TPcxFile.GetDibSection");

    const std::unique_ptr<TStream> stream = Provider().OpenStream("TPcxFile.GetDibSection", FileName());
    TPcxFileReader reader(Provider(), *stream, RasterFileBufferSize);
    const int64_t bytesPerLine = PcxBytesPerLine(header_);
    std::vector<uint8_t> line(size_t(bytesPerLine) * layout->Planes);
    reader.Seek(int32_t(PcxHeaderSize), 0);
    const uint8_t encoding = header_[kEncoding];
    for (int32_t row = 0; row < y; ++row) DecodeScanLine(reader, encoding, line, true);
    const int64_t sectionRowSize = ((int64_t(layout->SectionBits) * sectionWidth + 31) / 32) * 4;
    for (int32_t row = 0; row < height; ++row) {
        DecodeScanLine(reader, encoding, line, false);
        // The top row is the last one in the bottom-up section's memory.
        ConvertScanLine(layout->Layout, line.data(), bytesPerLine, x0, sectionWidth,
                        dib->Bits() + (height - 1 - row) * sectionRowSize);
        if (onCancel && onCancel()) return nullptr;
    }
    return dib;
}

void TPcxFile::DescribeHeader(TStringList& lines) const {
    enum class TKind { Byte, Short, Word };
    static constexpr struct {
        const char* Format;
        size_t Offset;
        TKind Kind;
    } fields[] = {
        {"Signature:\t%x", kManufacturer, TKind::Byte}, {"Version:\t%d", kVersion, TKind::Byte},
        {"Compression:\t%d", kEncoding, TKind::Byte},   {"BitsPerPixel:\t%d", kBitsPerPixel, TKind::Byte},
        {"X1,\t%d", kXmin, TKind::Short},               {"Y1,\t%d", kYmin, TKind::Short},
        {"X2,\t%d", kXmax, TKind::Short},               {"Y2:\t%d", kYmax, TKind::Short},
        {"HorRes,\t%d", kHDpi, TKind::Word},            {"VerRes:\t%d", kVDpi, TKind::Word},
        {"Reserved:\t%d", kReserved, TKind::Byte},      {"Planes:\t%d", kPlanes, TKind::Byte},
        {"ScanLineSize:\t%d", kBytesPerLine, TKind::Word}, {"PaletteType:\t%d", kPaletteInfo, TKind::Word},
    };
    for (const auto& field : fields) {
        const int32_t value = field.Kind == TKind::Byte    ? int32_t(header_[field.Offset])
                              : field.Kind == TKind::Short ? int32_t(HeaderField<int16_t>(header_, field.Offset))
                                                           : int32_t(HeaderField<uint16_t>(header_, field.Offset));
        lines.Add(Format(field.Format, {value}));
    }
}

void TPcxFile::DescribePalette(TStringList& lines) const {
    if (palette256_) {
        lines.Add("Palette 256:");
        const uint8_t* p = palette256_->data();
        for (int row = 0; row < 16; ++row) {
            std::string text = "\t";
            for (int i = 0; i < 16; ++i, p += 3) text += Format("%.2X%.2X%.2X ", {int32_t(p[0]), int32_t(p[1]), int32_t(p[2])});
            lines.Add(text);
        }
        return;
    }
    lines.Add("Palette 16:");
    for (int i = 0; i < 16; ++i) {
        const uint8_t* const p = header_.data() + kPalette + 3 * i;
        lines.Add(Format("\t%.2X %.2X %.2X", {int32_t(p[0]), int32_t(p[1]), int32_t(p[2])}));
    }
}

void RegisterPcxRasterReader(TRasterFileProvider& provider) {
    provider.RegisterFileClass<TPcxFile>("Растры PCX", "*.pcx");
}

} // namespace korvo

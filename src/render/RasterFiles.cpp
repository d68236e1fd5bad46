// The raster file provider, the section of a window and the buffered reader.
#include "render/RasterFiles.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <limits>
#include <new>
#include <utility>

#include "platform/CodePages.h"
#include "platform/Streams.h"
#include "platform/SysUtils.h"

namespace korvo {

namespace {

const char* const kRasterFileEnd = "Ошибка чтения растрового файла: неожиданный конец файла";
const char* const kWindowOutside = "Ошибка чтения растрового файла: запрошенная область выходит за пределы изображения";

// The system error codes a section that cannot be made reports.
constexpr int32_t kErrorNotEnoughMemory = 8;
constexpr int32_t kErrorInvalidParameter = 87;

// Reads up to count bytes, as many as the stream has.
int64_t ReadAvailable(TStream& stream, uint8_t* dest, int64_t count) {
    int64_t done = 0;
    while (done < count) {
        const int64_t n = stream.Read(dest + done, count - done);
        // One Read may give fewer bytes than asked, so the loop goes on until count is reached; 0
        // or less ends it. Callers detect a short stream by comparing the result with count.
        if (n <= 0) break;
        done += n;
    }
    return done;
}

// The extension of the name part of a file name, with its dot; empty without one.
std::string_view FileExtension(std::string_view fileName) {
    const size_t dot = fileName.rfind('.');
    if (dot == std::string_view::npos) return {};
    // A dot before the last path delimiter belongs to a folder: "C:\maps.v2\sheet" has its last
    // dot inside "maps.v2", so the name has no extension.
    const size_t delimiter = fileName.find_last_of("\\/:");
    if (delimiter != std::string_view::npos && delimiter > dot) return {};
    return fileName.substr(dot);
}

// How GetPixelColor reads a section: the header kind, the pixels' layout
// and where the colour table lies in the info block.
struct TPixelLayout {
    bool Known = false; // a core header or an info header of 40, 108 or 124 bytes
    int64_t Width = 0;
    int64_t Height = 0; // negative: top-down
    int BitCount = 0;
    uint32_t Compression = BI_RGB;
    size_t TableOffset = 0;
    size_t EntrySize = 4;
    size_t Colors = 0;
    std::array<uint32_t, 3> Masks{};

    // Rows are padded to a multiple of 4 bytes. 24 bits at width 5 is 120 bits: (120 + 31) / 32 =
    // 4 units, or 16 bytes for 15 bytes of pixels. The 64-bit product keeps a hostile width from
    // overflowing.
    int64_t RowStep() const { return ((int64_t(BitCount) * Width + 31) / 32) * 4; }
    // Negating in 64 bits keeps the lowest int32_t height valid.
    int64_t Rows() const { return Height < 0 ? -Height : Height; }
};

// Works on a block of any length, since HeaderField gives 0 for fields past its end; an empty
// block therefore comes out as not Known. The constructor relies on this, because it calls here
// before it tests the block's size.
TPixelLayout PixelLayoutOf(std::span<const uint8_t> info) {
    TPixelLayout layout;
    const uint32_t size = HeaderField<uint32_t>(info, 0);
    // The core header has unsigned 16-bit dimensions, so its rows are always bottom-up, and its
    // colour table has 3-byte entries with no count field: the table is taken as full, 2^BitCount
    // entries.
    if (size == 12) {
        layout.Known = true;
        layout.Width = HeaderField<uint16_t>(info, 4);
        layout.Height = HeaderField<uint16_t>(info, 6);
        layout.BitCount = HeaderField<uint16_t>(info, 10);
        layout.TableOffset = 12;
        layout.EntrySize = 3;
        if (layout.BitCount <= 8) layout.Colors = size_t(1) << layout.BitCount;
        return layout;
    }
    // Width and height are filled in even for a header size that is not Known, so that
    // GetPixelColor can still refuse coordinates out of range before it answers white.
    layout.Width = HeaderField<int32_t>(info, 4);
    layout.Height = HeaderField<int32_t>(info, 8);
    if (size != 40 && size != 108 && size != 124) return layout;
    layout.Known = true;
    layout.BitCount = HeaderField<uint16_t>(info, 14);
    layout.Compression = HeaderField<uint32_t>(info, 16);
    layout.Colors = HeaderField<uint32_t>(info, 32);
    if (layout.Colors == 0 && layout.BitCount <= 8) layout.Colors = size_t(1) << layout.BitCount;
    layout.TableOffset = size + (layout.Compression == BI_BITFIELDS ? 12 : 0);
    if (layout.Compression == BI_BITFIELDS)
        for (size_t i = 0; i < 3; ++i) layout.Masks[i] = HeaderField<uint32_t>(info, 40 + 4 * i);
    return layout;
}

TColorRef ColorOfBytes(uint8_t blue, uint8_t green, uint8_t red) {
    return TColorRef(red) | (TColorRef(green) << 8) | (TColorRef(blue) << 16);
}

[[noreturn]] void RaisePixelFormat() {
    throw Exception("GetPixelColor формат не поддерживается");
}

} // namespace

void RaiseRasterFileEnd() {
    throw Exception(kRasterFileEnd);
}

// ---- Provider ----

void TRasterFileProvider::RegisterFileClass(std::string name, std::string mask, TRasterFileFactory fileClass) {
    // The upper-case copy must be made before mask is moved from in the next line.
    std::string upperMask = AnsiUpperCase(mask);
    classes_.push_back({std::move(name), std::move(mask), std::move(upperMask), std::move(fileClass)});
}

TRasterFileFactory TRasterFileProvider::FindFileClass(std::string_view fileName) const {
    const std::string extension = AnsiUpperCase(FileExtension(fileName));
    // An empty string is found in every mask, so without this test a name without an extension
    // would get the first registered class.
    if (extension.empty()) return {};
    for (const TRasterFileClassInfo& entry : classes_)
        if (entry.UpperMask.find(extension) != std::string::npos) return entry.FileClass;
    return {};
}

std::unique_ptr<TRasterFile> TRasterFileProvider::OpenRasterFile(const std::string& fileName) {
    const TRasterFileFactory fileClass = FindFileClass(fileName);
    if (!fileClass)
        RaiseInternalErrorFmt("OpenRasterFile", "Ошибка открытия растрового файла: не найден фильтр для работы с файлом %s",
                              {fileName});
    // The file keeps a reference to this provider, so the provider must outlive every file opened
    // through it.
    std::unique_ptr<TRasterFile> file = fileClass(*this);
    file->Open(fileName);
    return file;
}

std::string TRasterFileProvider::GetFilter() const {
    std::string list, masks;
    for (const TRasterFileClassInfo& entry : classes_) {
        list += entry.Name + " (" + entry.Mask + ")|" + entry.Mask + "|";
        masks += entry.Mask + "; ";
    }
    // Drops the last "; ". With no classes masks is empty, and size() - 2 would wrap around to a
    // huge length. For "*.bmp" and "*.tif" the masks become "*.bmp; *.tif".
    if (!masks.empty()) masks.resize(masks.size() - 2);
    return "Все растры (" + masks + ")|" + masks + "|" + list + "Все файлы (*.*)|*.*";
}

bool TRasterFileProvider::SelectFile(std::string&) {
    throw EAbstractError("Abstract Error");
}

std::unique_ptr<TStream> TRasterFileProvider::OpenStream(const std::string&, const std::string&) {
    throw EAbstractError("Abstract Error");
}

void TRasterFileProvider::ReadRows(TStream& stream, int32_t offset, int32_t stride, int32_t rowSize, int32_t count,
                                   void* dest) {
    auto* const out = static_cast<uint8_t*>(dest);
    const int64_t step = stride < 0 ? -int64_t(stride) : int64_t(stride);
    // A file is read at each row's place without seeking first.
    auto* const file = dynamic_cast<THandleStream*>(&stream);
    for (int32_t i = 0; i < count; ++i) {
        // With a negative stride the rows land in reverse: for count 3, row 0 of the file goes to
        // dest + 2 * rowSize and row 2 to dest. The file position still moves forward by the
        // absolute stride.
        uint8_t* const row = out + int64_t(stride < 0 ? count - 1 - i : i) * rowSize;
        // Computed in 64 bits, as offset plus many strides can pass the int32_t range.
        const int64_t at = int64_t(offset) + i * step;
        int64_t read;
        if (file) {
            read = file->ReadAt(at, row, rowSize);
        } else {
            stream.Seek(at, TSeekOrigin::soBeginning);
            read = ReadAvailable(stream, row, rowSize);
        }
        std::memset(row + read, 0, size_t(rowSize - read));
    }
}

// ---- Sections ----

TRasterFileDib::TRasterFileDib(std::vector<uint8_t> info, HBITMAP section, int32_t xOffset)
    : info_(std::move(info)), section_(section), xOffset_(xOffset) {
    // The pointer to the bits and their size are taken from the section itself rather than from
    // the header, so the header can be checked against them.
    BITMAP described;
    GetObject(section_, described);
    bits_ = static_cast<uint8_t*>(described.bmBits);
    imageSize_ = int64_t(described.bmWidthBytes) * described.bmHeight;
    const TPixelLayout layout = PixelLayoutOf(info_);
    // Rows of the described step must fit in the section (a step of 0 or
    // less reads no pixel).
    const int64_t step = layout.RowStep();
    // Dividing avoids the overflow that rows times step could give with extreme header values.
    // With 64 bytes and a step of 16, 4 rows fit and 5 do not. GetPixelColor addresses pixels
    // without further checks on the strength of this test.
    const bool fits = !layout.Known || step <= 0 || layout.Rows() <= imageSize_ / step;
    if (!bits_ || info_.size() < 12 || !fits) {
        // The destructor does not run when a constructor throws, so the adopted section has to be
        // deleted here.
        DeleteObject(section_);
        throw EInvalidArgument("The header describes other bits than the section's");
    }
}

TRasterFileDib::~TRasterFileDib() {
    // The pixels live in the section's memory, so pointers got from Bits() end with this object.
    DeleteObject(section_);
}

int32_t TRasterFileDib::GetWidth() const noexcept {
    return int32_t(PixelLayoutOf(info_).Width);
}

int32_t TRasterFileDib::GetHeight() const noexcept {
    // A height field of -2147483648 gives one row more than int32_t can hold, hence the limit.
    return int32_t(std::min<int64_t>(PixelLayoutOf(info_).Rows(), std::numeric_limits<int32_t>::max()));
}

TColorRef TRasterFileDib::GetPixelColor(int32_t x, int32_t y) const {
    const TPixelLayout layout = PixelLayoutOf(info_);
    if (x < 0 || x >= layout.Width) throw Exception("X index out of bound");
    if (y < 0 || y >= layout.Rows()) throw Exception("Y index out of bound");
    if (!layout.Known) return ColorOfBytes(255, 255, 255);
    const int bitCount = layout.BitCount;
    if (bitCount == 0) throw Exception("Формат не поддерживается");
    // Besides refusing odd depths, this keeps the arithmetic below valid: 8 / bitCount must divide
    // evenly, and bitCount / 8 must be the whole bytes of a pixel.
    if (bitCount != 1 && bitCount != 2 && bitCount != 4 && bitCount != 8 && bitCount != 16 && bitCount != 24 &&
        bitCount != 32)
        throw Exception("Не известный формат изображения");

    const int64_t step = layout.RowStep();
    // y counts from the top, while bottom-up rows begin with the lowest one: at height 10, y = 0
    // is stored row 9. A height of 0 never gets here, as every y was refused above.
    const uint8_t* const row = bits_ + (layout.Height > 0 ? layout.Height - 1 - y : int64_t(y)) * step;
    if (bitCount <= 8) {
        // Run-length encoded pixels have no fixed row step, so a pixel cannot be found by its
        // coordinates.
        if ((bitCount == 4 && layout.Compression == 2) || (bitCount == 8 && layout.Compression == 1))
            RaisePixelFormat();
        if (layout.Colors == 0 || layout.TableOffset + layout.EntrySize > info_.size())
            throw Exception("Не найдена цветовая таблица");
        const int perByte = 8 / bitCount;
        // The leftmost pixel sits in the highest bits of a byte. With 4 bits, x = 3 is in byte 1
        // with shift (2 - 1 - 1) * 4 = 0, the low half; x = 2 has shift 4.
        const int shift = (perByte - 1 - x % perByte) * bitCount;
        const size_t index = (row[x / perByte] >> shift) & ((1u << bitCount) - 1);
        const size_t entry = layout.TableOffset + index * layout.EntrySize;
        // An index past the table shows black, as the section paints it.
        if (index >= layout.Colors || entry + 3 > info_.size()) return 0;
        return ColorOfBytes(info_[entry], info_[entry + 1], info_[entry + 2]);
    }
    if (bitCount == 16) {
        std::array<uint32_t, 3> masks{0x7C00, 0x03E0, 0x001F};
        if (layout.Compression == BI_BITFIELDS) {
            masks = layout.Masks;
            const bool fiveFiveFive = masks == std::array<uint32_t, 3>{0x7C00, 0x03E0, 0x001F};
            const bool fiveSixFive = masks == std::array<uint32_t, 3>{0xF800, 0x07E0, 0x001F};
            if (!fiveFiveFive && !fiveSixFive) RaisePixelFormat();
        }
        const uint32_t pixel = uint32_t(row[2 * x]) | (uint32_t(row[2 * x + 1]) << 8);
        // The masks are stored red, green, blue, while ColorOfBytes takes blue first, so they are
        // passed from last to first.
        return ColorOfBytes(DibFieldValue(pixel, masks[2]), DibFieldValue(pixel, masks[1]),
                            DibFieldValue(pixel, masks[0]));
    }
    // The bytes are read below as blue, green, red, which is right for these masks only; other
    // orders are refused rather than shown with swapped colours.
    if (bitCount == 32 && layout.Compression == BI_BITFIELDS &&
        layout.Masks != std::array<uint32_t, 3>{0xFF0000, 0x00FF00, 0x0000FF})
        RaisePixelFormat();
    const uint8_t* const pixel = row + int64_t(x) * (bitCount / 8);
    return ColorOfBytes(pixel[0], pixel[1], pixel[2]);
}

size_t DibInfoBytesNeeded(const BITMAPINFOHEADER& header) {
    size_t needed = std::max<size_t>(header.biSize, header.biCompression == BI_BITFIELDS ? 52 : 0);
    if (header.biBitCount <= 8) {
        // An 8-bit header of 40 bytes with biClrUsed 0 needs 40 + 4 * 256 = 1064 bytes. A larger
        // biClrUsed is cut to 2^bits, so 300 entries at 4 bits count as 16.
        const size_t full = size_t(1) << header.biBitCount;
        needed += sizeof(RGBQUAD) * (header.biClrUsed == 0 ? full : std::min<size_t>(header.biClrUsed, full));
    }
    return needed;
}

std::unique_ptr<TRasterFileDib> CreateRasterFileDib(std::vector<uint8_t> info, int32_t xOffset,
                                                    std::string_view where) {
    // The section takes the header, the masks of bit fields and the colour
    // table from the block: all of them must lie inside it.
    int32_t error = kErrorInvalidParameter;
    HBITMAP section = 0;
    if (info.size() >= sizeof(BITMAPINFOHEADER)) {
        BITMAPINFOHEADER header;
        std::memcpy(&header, info.data(), sizeof header);
        if (DibInfoBytesNeeded(header) <= info.size()) {
            try {
                void* bits = nullptr;
                section = CreateDIBSection(0, reinterpret_cast<const BITMAPINFO*>(info.data()), DIB_RGB_COLORS, &bits,
                                           nullptr, 0);
            } catch (const EOutOfMemory&) {
                error = kErrorNotEnoughMemory;
            } catch (const std::bad_alloc&) {
                error = kErrorNotEnoughMemory;
            } catch (const EInvalidArgument&) {
                error = kErrorInvalidParameter;
            }
        }
    }
    if (!section) RaiseInternalErrorFmt(where, "Ошибка создания секции растра %d", {error});
    // The block is moved only now, after the section has been made from its data.
    return std::make_unique<TRasterFileDib>(std::move(info), section, xOffset);
}

bool IsMonochromeDib(const TRasterFileDib& dib) {
    const std::span<const uint8_t> info(dib.Info(), size_t(dib.InfoSize()));
    return HeaderField<uint16_t>(info, 12) == 1 && HeaderField<uint16_t>(info, 14) == 1;
}

// ---- Raster files ----

void TRasterFile::DescribePalette(TStringList&) const {}

void TRasterFile::CheckWindow(int32_t x, int32_t y, int32_t width, int32_t height) const {
    // The sums are 64-bit so that a large x plus width cannot wrap and pass. In an image 100 wide,
    // x = 90 with width 10 is accepted and width 11 refused.
    if (x < 0 || y < 0 || width <= 0 || height <= 0 || int64_t(x) + width > GetWidth() ||
        int64_t(y) + height > GetHeight())
        throw Exception(kWindowOutside);
}

// ---- Reader ----

TRasterFileReader::TRasterFileReader(TRasterFileProvider& provider, TStream& stream, int32_t bufferSize)
    : provider_(provider), stream_(stream), buffer_(size_t(std::max(bufferSize, 1))) {}

TStream& TRasterFileReader::GetStream() {
    // Bytes read ahead but not yet handed out are lost, and the stream stands after them: if Fill
    // took 1000 bytes and 10 were used, it is at 1000, not 10. Seek first when the exact place
    // matters.
    current_ = end_ = 0;
    return stream_;
}

void TRasterFileReader::Fill() {
    const int64_t n = stream_.Read(buffer_.data(), int64_t(buffer_.size()));
    // Raising before end_ and current_ change leaves the buffer empty, as it was on entry.
    if (n <= 0) RaiseRasterFileEnd();
    end_ = size_t(n);
    current_ = 0;
}

void TRasterFileReader::Read(uint8_t* dest, int64_t count) {
    while (count > 0) {
        if (current_ == end_) Fill();
        // A request may span several fills: with a buffer of 4, 3 bytes left and count 10, it
        // copies 3, 4 and 3. If the stream ends midway, dest already holds the earlier parts when
        // the error is raised.
        const size_t n = size_t(std::min<int64_t>(count, int64_t(end_ - current_)));
        std::memcpy(dest, buffer_.data() + current_, n);
        current_ += n;
        dest += n;
        count -= int64_t(n);
    }
}

void TRasterFileReader::ReadDirect(uint8_t* dest, int64_t count) {
    if (ReadAvailable(GetStream(), dest, count) < count) RaiseRasterFileEnd();
}

void TRasterFileReader::Seek(int32_t offset, uint16_t origin) {
    static constexpr TSeekOrigin origins[] = {TSeekOrigin::soBeginning, TSeekOrigin::soCurrent, TSeekOrigin::soEnd};
    // An origin above 2 is taken as the end. Origin 1 counts from the stream's own position, which
    // is past any bytes still waiting in the buffer.
    stream_.Seek(offset, origins[std::min<uint16_t>(origin, 2)]);
    current_ = end_ = 0;
}

} // namespace korvo

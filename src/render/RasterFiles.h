// The raster file framework: the reader side of the image files of raster
// maps. A provider knows which file class reads which kind of file (by file
// mask, in registration order) and how to reach a file's bytes; a raster
// file opens a file, keeps its header and cuts rectangular windows out of
// it as DIB sections, so that images far larger than memory can be shown.
//
// Raster files are never held open: every operation that needs bytes opens
// a stream through the provider and frees it before it returns. Files come
// from a shared database and the server machine, so every header is checked
// before anything is allocated or read after it, and a file that ends early
// raises instead of giving garbage.
#pragma once

#include <cstdint>
#include <cstring>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "base/ZeSysUtils.h"
#include "platform/Lists.h"
#include "platform/Objects.h"
#include "platform/Streams.h"
#include "platform/gdi/Gdi.h"

namespace korvo {

class TRasterFile;
class TRasterFileProvider;

// Makes a raster file of one class for a provider (in place of a class reference).
using TRasterFileFactory = std::function<std::unique_ptr<TRasterFile>(TRasterFileProvider&)>;

// Asked by decoders between rows; true stops the decoding. Assigned when not empty.
using TRasterCancelQuery = std::function<bool()>;

// One registered file class.
struct TRasterFileClassInfo {
    std::string Name;      // shown in the file dialog's filter
    std::string Mask;      // as registered; may hold several masks
    std::string UpperMask; // Mask upper-cased, for matching
    TRasterFileFactory FileClass;
};

class TRasterFileProvider : public TObject {
public:
    void RegisterFileClass(std::string name, std::string mask, TRasterFileFactory fileClass);
    template <class T> void RegisterFileClass(std::string name, std::string mask) {
        RegisterFileClass(std::move(name), std::move(mask),
                          [](TRasterFileProvider& provider) -> std::unique_ptr<TRasterFile> {
                              return std::make_unique<T>(provider);
                          });
    }
    const std::vector<TRasterFileClassInfo>& FileClasses() const noexcept { return classes_; }

    // The class of the first entry whose upper-case mask contains the file's
    // upper-case extension (with its dot); empty without a match or an extension.
    TRasterFileFactory FindFileClass(std::string_view fileName) const;
    // A raster file of the name's class, opened; freed again when Open raises.
    // No class raises EInternal "Ошибка открытия растрового файла: не найден
    // фильтр для работы с файлом <name>" ("OpenRasterFile").
    std::unique_ptr<TRasterFile> OpenRasterFile(const std::string& fileName);
    // The filter of a file-open dialog: every mask together, each class, all files.
    std::string GetFilter() const;

    // Lets the user pick a raster file; on true fileName holds the chosen
    // name in the provider's stored form. The base raises EAbstractError.
    virtual bool SelectFile(std::string& fileName);
    // A readable stream over the file; context names the calling operation
    // for log entries. The base raises EAbstractError.
    virtual std::unique_ptr<TStream> OpenStream(const std::string& context, const std::string& fileName);
    // Reads count rows of rowSize bytes: row i at offset + i * |stride| into
    // dest + i * rowSize, or into dest + (count - 1 - i) * rowSize when stride
    // is negative (rows stored top-down land bottom-up). The base reads once
    // per row (a file without moving its position); bytes of a row beyond the end of the stream come as
    // zeros, as the data server answers them.
    virtual void ReadRows(TStream& stream, int32_t offset, int32_t stride, int32_t rowSize, int32_t count,
                          void* dest);

private:
    std::vector<TRasterFileClassInfo> classes_;
};

// A window of a raster file as a DIB section, bottom-up, owned by whoever
// asked for it. The section is deleted and the header copy freed with it.
class TRasterFileDib : public TObject {
public:
    // Adopts a section (from CreateDIBSection) and the info block that
    // describes its bits; the block must not describe more bytes than the
    // section holds (else EInvalidArgument, and the section is deleted).
    TRasterFileDib(std::vector<uint8_t> info, HBITMAP section, int32_t xOffset);
    ~TRasterFileDib() override;
    TRasterFileDib(const TRasterFileDib&) = delete;
    TRasterFileDib& operator=(const TRasterFileDib&) = delete;

    // The header with its masks and colour table, as the section was made.
    const uint8_t* Info() const noexcept { return info_.data(); }
    int32_t InfoSize() const noexcept { return int32_t(info_.size()); }
    uint8_t* Bits() const noexcept { return bits_; }
    HBITMAP Section() const noexcept { return section_; }
    // The column of the section that holds the first pixel asked for.
    int32_t XOffset() const noexcept { return xOffset_; }
    int64_t ImageSize() const noexcept { return imageSize_; }

    // The width and the number of rows of the header (of either kind).
    int32_t GetWidth() const noexcept;
    int32_t GetHeight() const noexcept;
    // The colour (red in the low byte) of the pixel at column x, row y from
    // the top. Out of range: "X index out of bound", "Y index out of bound";
    // a header of another size than 12, 40, 108 or 124 gives white; see the
    // source for the other refusals.
    TColorRef GetPixelColor(int32_t x, int32_t y) const;

private:
    std::vector<uint8_t> info_;
    HBITMAP section_ = 0;
    uint8_t* bits_ = nullptr;
    int32_t xOffset_ = 0;
    int64_t imageSize_ = 0;
};

// The bytes an info block needs: the header, the masks of bit fields and
// the colour table (biClrUsed entries, at most and by default 2^bits).
size_t DibInfoBytesNeeded(const BITMAPINFOHEADER& header);

// A new section made from info (a BITMAPINFO with its masks and colour
// table); one that cannot be made raises EInternal "Ошибка создания секции
// растра <code>" under the operation name where.
std::unique_ptr<TRasterFileDib> CreateRasterFileDib(std::vector<uint8_t> info, int32_t xOffset,
                                                    std::string_view where);

// One plane of one bit per pixel.
bool IsMonochromeDib(const TRasterFileDib& dib);

// An opened raster file: its class keeps the header read by Open.
class TRasterFile : public TObject {
public:
    explicit TRasterFile(TRasterFileProvider& provider) : provider_(provider) {}
    TRasterFile(const TRasterFile&) = delete;
    TRasterFile& operator=(const TRasterFile&) = delete;

    // Remembers the name and reads and keeps the header; may be called again.
    virtual void Open(const std::string& fileName) = 0;
    virtual int32_t GetWidth() const = 0;
    virtual int32_t GetHeight() const = 0;
    // 0 for a layout the class cannot decode.
    virtual int32_t GetBitsPerPixel() const = 0;
    // The window whose top-left pixel is column x, row y (from the top) as a
    // new section; null when onCancel answered true. A window not wholly
    // inside the image is refused.
    virtual std::unique_ptr<TRasterFileDib> GetDibSection(int32_t x, int32_t y, int32_t width, int32_t height,
                                                          const TRasterCancelQuery& onCancel) = 0;
    // One line per header field: "name:" or "name," then a tab and the value.
    virtual void DescribeHeader(TStringList& lines) const = 0;
    // The palette as text; nothing for classes without one.
    virtual void DescribePalette(TStringList& lines) const;

    TRasterFileProvider& Provider() const noexcept { return provider_; }
    const std::string& FileName() const noexcept { return fileName_; }

protected:
    void SetFileName(const std::string& fileName) { fileName_ = fileName; }
    // Refuses a window that is empty or not wholly inside the image.
    void CheckWindow(int32_t x, int32_t y, int32_t width, int32_t height) const;

private:
    TRasterFileProvider& provider_;
    std::string fileName_;
};

// Reads a stream (owned by the caller) byte by byte through a read-ahead buffer.
class TRasterFileReader : public TObject {
public:
    TRasterFileReader(TRasterFileProvider& provider, TStream& stream, int32_t bufferSize);

    // The stream for a caller that reads blocks itself, positioned where the
    // last read or seek left it; the buffer is emptied.
    TStream& GetStream();
    // The next byte; a stream that has no more raises the end-of-file error.
    uint8_t ReadByte() {
        if (current_ == end_) Fill();
        return buffer_[current_++];
    }
    // count bytes, as ReadByte reads them.
    void Read(uint8_t* dest, int64_t count);
    // count bytes straight from the stream, the buffer emptied first; a
    // stream that has fewer raises the end-of-file error.
    void ReadDirect(uint8_t* dest, int64_t count);
    // origin 0 the beginning, 1 the current position, 2 the end; empties the buffer.
    void Seek(int32_t offset, uint16_t origin);

    TRasterFileProvider& Provider() const noexcept { return provider_; }

private:
    void Fill();

    TRasterFileProvider& provider_;
    TStream& stream_;
    std::vector<uint8_t> buffer_;
    size_t end_ = 0;
    size_t current_ = 0; // current_ == end_: empty
};

// A little-endian field of a header block; one past the block's end reads as 0.
template <class T> T HeaderField(std::span<const uint8_t> block, size_t offset) {
    T value{};
    if (offset + sizeof(T) <= block.size()) std::memcpy(&value, block.data() + offset, sizeof(T));
    return value;
}

// The buffer of the readers of the system's raster file classes.
constexpr int32_t RasterFileBufferSize = 100000;

// "Ошибка чтения растрового файла: неожиданный конец файла".
[[noreturn]] void RaiseRasterFileEnd();

} // namespace korvo

// The DIB bitmap (see the header): allocation and fill, rows, conversions
// and the BMP form.
#include "render/DibBitmaps.h"

#include <QImage>

#include <cstring>

#include "platform/Exceptions.h"
#include "platform/Streams.h"
#include "render/ImageFiles.h"

namespace korvo {

namespace {

// The colour table starts right after these 40 bytes, both in info_ and in the file that is
// written from it.
constexpr uint32_t kInfoHeaderSize = 40;
constexpr uint32_t kBmpFileHeaderSize = 14;

// Being noreturn, it lets DibFormatOf end its default case without a return value.
[[noreturn]] void RaiseInvalidPixelFormat() {
    throw EAssertionFailed("Invalid pixel format");
}

// A COLORREF holds red in its lowest byte, while a table entry is stored blue first. Red,
// 0x0000FF, becomes {0, 0, 255, 0}. ColorToRGB comes first because a TColor may be a system colour
// index.
RGBQUAD ColorTableEntry(TColor color) {
    const COLORREF rgb = ColorToRGB(color);
    return RGBQUAD{GetBValue(rgb), GetGValue(rgb), GetRValue(rgb), 0};
}

// Bits per pixel of a format code, with the info size and colour count it takes.
struct TDibFormat {
    uint16_t BitCount;
    // Header plus table in bytes: 40 + 2 * 4 = 48 and 40 + 256 * 4 = 1064. Formats without a table
    // still get one spare entry, hence 44.
    uint32_t InfoSize;
    int ColorCount;
};

// The 15 and 16 bit codes share one layout, since uncompressed 16-bit pixels are 5-5-5. pf4bit and
// an unresolved pfDevice end in the exception.
TDibFormat DibFormatOf(uint8_t pixelFormat) {
    switch (pixelFormat) {
    case pf1bit: return {1, 48, 2};
    case pf8bit: return {8, 1064, 256};
    case pf15bit:
    case pf16bit: return {16, 44, 0};
    case pf24bit: return {24, 44, 0};
    case pf32bit: return {32, 44, 0};
    default: RaiseInvalidPixelFormat();
    }
}

} // namespace

uint8_t PixelFormatOfDepth(int bits) {
    static constexpr int kDepths[] = {1, 4, 8, 15, 16, 24, 32};
    // The order of kDepths follows the pf codes from 1 on: depth 24 is at index 5 and gives
    // pf24bit, 6. An unknown depth gives pfDevice, which DibFormatOf then refuses.
    for (uint8_t code = 0; code < 7; ++code)
        if (kDepths[code] == bits) return uint8_t(code + 1);
    return pfDevice;
}

// The canvas lives as long as the object; only its handle changes with each DIB. A reference from
// Canvas() therefore stays valid across AllocateDIB and FreeDIB.
TDIBBitmap::TDIBBitmap() : canvas_(std::make_unique<TCanvas>()) {}

TDIBBitmap::~TDIBBitmap() {
    FreeDIB();
}

void TDIBBitmap::AllocateDIB(HDC dc, int width, int height, int resolutionX, int resolutionY,
                             uint8_t pixelFormat, TColor fillColor, TColor color0) {
    // The old DIB goes first, so a call that throws later leaves the object without one.
    FreeDIB();
    if (pixelFormat == pfDevice) {
        // Without a context, a display context of the screen's depth.
        QImage screenImage(1, 1, QImage::Format_RGB32);
        const HDC screen = dc ? dc : CreateImageDC(screenImage);
        // Planes times bits per pixel is the depth: 1 x 32 gives pf32bit.
        pixelFormat = PixelFormatOfDepth(GetDeviceCaps(screen, PLANES) * GetDeviceCaps(screen, BITSPIXEL));
        if (!dc) DeleteDC(screen);
    }
    const TDibFormat format = DibFormatOf(pixelFormat);
    std::vector<uint8_t> info(format.InfoSize, 0);
    BITMAPINFOHEADER header;
    header.biSize = kInfoHeaderSize;
    header.biWidth = width;
    header.biHeight = height;
    header.biPlanes = 1;
    header.biBitCount = format.BitCount;
    header.biCompression = BI_RGB;
    // Converts dots per inch to pixels per metre, rounding up: 96 gives (960000 + 253) / 254 =
    // 3780. The 64-bit product keeps large resolutions from overflowing.
    header.biXPelsPerMeter = int32_t((int64_t(resolutionX) * 10000 + 253) / 254);
    header.biYPelsPerMeter = int32_t((int64_t(resolutionY) * 10000 + 253) / 254);
    std::memcpy(info.data(), &header, sizeof header);
    auto* table = reinterpret_cast<RGBQUAD*>(info.data() + kInfoHeaderSize);
    if (format.ColorCount == 2) {
        // Index 1 is the fill colour, so filling a 1-bit DIB sets its bits and color0 is what
        // drawing can contrast with it.
        table[0] = ColorTableEntry(color0);
        table[1] = ColorTableEntry(fillColor);
    } else if (format.ColorCount == 256) {
        for (int i = 0; i < 256; ++i) table[i] = RGBQUAD{uint8_t(i), uint8_t(i), uint8_t(i), 0};
    }
    // A negative height would make a top-down section; sizes are checked
    // by the section before anything is allocated.
    if (height <= 0) throw EInvalidArgument("Bad bitmap size " + std::to_string(width) + " x " + std::to_string(height));

    // The pixel memory belongs to the section and goes away with it, so bits_ is never freed by
    // itself.
    void* bits = nullptr;
    const HBITMAP section =
        CreateDIBSection(dc, reinterpret_cast<const BITMAPINFO*>(info.data()), DIB_RGB_COLORS, &bits, nullptr, 0);
    HDC memoryDC = 0;
    try {
        memoryDC = CreateCompatibleDC(dc);
    } catch (...) {
        // No member holds the section yet, so FreeDIB could not release it.
        DeleteObject(section);
        throw;
    }
    // Members are set only once both handles exist; from here on FreeDIB owns the clean-up.
    pixelFormat_ = pixelFormat;
    resolutionX_ = resolutionX;
    resolutionY_ = resolutionY;
    info_ = std::move(info);
    colorCount_ = format.ColorCount;
    section_ = section;
    dc_ = memoryDC;
    bits_ = static_cast<uint8_t*>(bits);
    GetObject(section_, dibSection_);
    // The bitmap that was selected before is kept, because FreeDIB has to select it back before
    // deleting the section.
    oldBitmap_ = SelectObject(dc_, section_);
    canvas_->SetHandle(dc_);

    const int w = GetWidth(), h = GetHeight();
    if (fillColor == clWhite) {
        PatBlt(dc_, 0, 0, w, h, WHITENESS);
    } else if (fillColor == clBlack) {
        PatBlt(dc_, 0, 0, w, h, BLACKNESS);
    } else {
        const HBRUSH brush = CreateSolidBrush(ColorToRGB(fillColor));
        const HGDIOBJ old = SelectObject(dc_, brush);
        PatBlt(dc_, 0, 0, w, h, PATCOPY);
        // The brush must leave the context before it is deleted.
        SelectObject(dc_, old);
        DeleteObject(brush);
    }
}

// Can be called repeatedly: without a section it does nothing. The canvas lets go of the context
// first, then the section is deselected, and only then are context and section deleted. Pixel
// format and resolutions keep their last values.
void TDIBBitmap::FreeDIB() {
    if (!section_) return;
    info_.clear();
    canvas_->SetHandle(0);
    SelectObject(dc_, oldBitmap_);
    DeleteDC(dc_);
    DeleteObject(section_);
    section_ = 0;
    dc_ = 0;
    oldBitmap_ = 0;
    bits_ = nullptr;
    colorCount_ = 0;
    dibSection_ = BITMAP{};
}

// Points into info_, so it holds only until the next AllocateDIB or FreeDIB.
const BITMAPINFO* TDIBBitmap::Info() const {
    return info_.empty() ? nullptr : reinterpret_cast<const BITMAPINFO*>(info_.data());
}

RGBQUAD* TDIBBitmap::ColorTable() {
    return info_.empty() ? nullptr : reinterpret_cast<RGBQUAD*>(info_.data() + kInfoHeaderSize);
}

int TDIBBitmap::GetWidth() const {
    return Info() ? Info()->bmiHeader.biWidth : 0;
}

int TDIBBitmap::GetHeight() const {
    if (!Info()) return 0;
    const int32_t h = Info()->bmiHeader.biHeight;
    return h < 0 ? -h : h;
}

int TDIBBitmap::GetRowSize() const {
    if (!Info()) return 0;
    const BITMAPINFOHEADER& h = Info()->bmiHeader;
    // Rows are padded to whole 32-bit words. Five pixels of 24 bits are 120 bits, (120 + 31) / 32
    // = 4 words, so 16 bytes.
    return int(((int64_t(h.biBitCount) * h.biPlanes * h.biWidth + 31) / 32) * 4);
}

uint8_t* TDIBBitmap::GetScanLine(int row) {
    // Without a DIB the height is 0, so each index throws here before Info() is dereferenced.
    if (row < 0 || row >= GetHeight()) throw ERangeError("Index out of bound");
    // In a bottom-up section of height 10, row 0 is memory row 9.
    const int memoryRow = Info()->bmiHeader.biHeight > 0 ? GetHeight() - 1 - row : row;
    return bits_ + int64_t(GetRowSize()) * memoryRow;
}

void TDIBBitmap::AssignFrom(HDC source, int width, int height, int resolutionX, int resolutionY,
                            uint8_t pixelFormat) {
    // The context passed is 0, so pfDevice means the screen's depth here, not that of the source.
    AllocateDIB(0, width, height, resolutionX, resolutionY, pixelFormat, clWhite, clBlack);
    StretchBlt(dc_, 0, 0, width, height, source, 0, 0, width, height, SRCCOPY);
}

void TDIBBitmap::AssignConverted(TDIBBitmap& source, uint8_t pixelFormat) {
    // Assigning from itself would free the pixels in AllocateDIB before they were read.
    KORVO_ASSERT(&source != this && source.HasDIB());
    AssignFrom(source.DC(), source.GetWidth(), source.GetHeight(), source.ResolutionX(), source.ResolutionY(),
               pixelFormat);
}

void TDIBBitmap::AssignConverted(HBITMAP source, int resolutionX, int resolutionY, uint8_t pixelFormat) {
    // The source may be selected into a context of its own: its pixels are
    // read, not selected again.
    const QImage pixels = BitmapToRGB32Image(source);
    // The 32-bit copy gives the pixels a context to stretch from. GetScanLine turns the image's
    // top-down rows into the section's bottom-up order.
    TDIBBitmap copy;
    copy.AllocateDIB(0, pixels.width(), pixels.height(), resolutionX, resolutionY, pf32bit, clWhite, clBlack);
    for (int y = 0; y < pixels.height(); ++y)
        std::memcpy(copy.GetScanLine(y), pixels.constScanLine(y), size_t(pixels.width()) * 4);
    AssignConverted(copy, pixelFormat);
}

void TDIBBitmap::CopyTo8Bit(TDIBBitmap& target, bool quantize) {
    KORVO_ASSERT(HasDIB() && target.HasDIB() && target.PixelFormat() == pf8bit);
    // Rows are copied with this bitmap's width, so a target of another size would be read or
    // written out of bounds.
    KORVO_ASSERT(target.GetWidth() == GetWidth() && target.GetHeight() == GetHeight());
    const QImage reduced = BitmapToRGB32Image(section_).convertToFormat(
        QImage::Format_Indexed8, quantize ? Qt::DiffuseDither : Qt::ThresholdDither | Qt::AvoidDither);
    if (reduced.isNull()) throw EOutOfMemory("Out of memory for a bitmap");
    for (int y = 0; y < GetHeight(); ++y) std::memcpy(target.GetScanLine(y), reduced.constScanLine(y), size_t(GetWidth()));
    const QList<QRgb> colors = reduced.colorTable();
    RGBQUAD* table = target.ColorTable();
    // The image may have fewer than 256 colours; the remaining entries become black, so no old
    // entries survive.
    for (int i = 0; i < 256; ++i) {
        const QRgb c = i < colors.size() ? colors[i] : 0;
        table[i] = RGBQUAD{uint8_t(qBlue(c)), uint8_t(qGreen(c)), uint8_t(qRed(c)), 0};
    }
}

void TDIBBitmap::WriteDib(TStream& stream) {
    KORVO_ASSERT(HasDIB());
    stream.WriteBuffer(info_.data(), int64_t(info_.size()));
    stream.WriteBuffer(bits_, int64_t(GetRowSize()) * GetHeight());
}

void TDIBBitmap::WriteBmp(TStream& stream) {
    KORVO_ASSERT(HasDIB());
    // The pixels follow both headers and the table: 14 + 44 = 58 for 24 bits, 14 + 1064 = 1078 for
    // 8 bits.
    const uint32_t offset = kBmpFileHeaderSize + InfoSize();
    const uint32_t fileSize = uint32_t(int64_t(GetRowSize()) * GetHeight() + offset);
    // The four bytes between size and offset are reserved and stay zero.
    uint8_t header[kBmpFileHeaderSize] = {'B', 'M'};
    std::memcpy(header + 2, &fileSize, 4);
    std::memcpy(header + 10, &offset, 4);
    stream.WriteBuffer(header, sizeof header);
    WriteDib(stream);
}

void TDIBBitmap::SaveToBmpFile(const std::string& fileName) {
    // fmCreate replaces an existing file of that name.
    TFileStream file(fileName, fmCreate);
    WriteBmp(file);
}

void TDIBBitmap::SaveToJpegFile(const std::string& fileSpec) {
    TJPEGImageStream jpeg;
    TStrDictionary options;
    ParseImageFileOptions(fileSpec, options);
    jpeg.ApplyOptions(options);
    jpeg.SaveToFile(ExtractImageFileName(fileSpec), *this);
}

QImage BitmapToRGB32Image(HBITMAP bitmap) {
    BITMAP info;
    if (!GetObject(bitmap, info)) throw EInvalidArgument("Not a bitmap");
    QImage image(info.bmWidth, info.bmHeight, QImage::Format_RGB32);
    if (image.isNull()) throw EOutOfMemory("Out of memory for a bitmap");
    std::vector<uint8_t> header(sizeof(BITMAPINFOHEADER) + 256 * sizeof(RGBQUAD), 0);
    BITMAPINFOHEADER h;
    h.biWidth = info.bmWidth;
    // The negative height asks for top-down rows, the order in which QImage stores them.
    h.biHeight = -info.bmHeight;
    h.biBitCount = 32;
    std::memcpy(header.data(), &h, sizeof h);
    // Fewer rows than asked for count as a failure, so a partly filled image is not returned.
    if (GetDIBits(0, bitmap, 0, unsigned(info.bmHeight), image.bits(), reinterpret_cast<BITMAPINFO*>(header.data()),
                  DIB_RGB_COLORS) != info.bmHeight)
        throw EInvalidArgument("Cannot read the bitmap's pixels");
    for (int y = 0; y < image.height(); ++y) {
        auto* row = reinterpret_cast<uint32_t*>(image.scanLine(y));
        // GDI does not define the fourth byte of a 32-bit pixel, so it is set to opaque here.
        for (int x = 0; x < image.width(); ++x) row[x] |= 0xFF000000u;
    }
    return image;
}

} // namespace korvo

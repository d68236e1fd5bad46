// What the metafile players share (MetafileRecords.h): record brushes and
// fonts, text in a font's character set, the page space of the mapping
// modes, the DIBs records carry and the image a file is drawn into.
#include "platform/gdi/MetafileRecords.h"

#include <QStringDecoder>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

#include "platform/CodePages.h"
#include "platform/Exceptions.h"

namespace korvo {

using namespace gdi;

// Only null brushes and hatches up to HS_DIAGCROSS keep their style. Any other style, or a hatch
// number past that one, becomes a solid brush of the record's colour, so a record never fails for
// its style.
HBRUSH gdi::CreateRecordBrush(uint32_t style, COLORREF color, uintptr_t hatch) {
    LOGBRUSH brush;
    brush.lbStyle = style == BS_NULL || (style == BS_HATCHED && hatch <= uintptr_t(HS_DIAGCROSS)) ? style : BS_SOLID;
    brush.lbColor = color;
    brush.lbHatch = hatch;
    return CreateBrushIndirect(brush);
}

// Reads the fixed part of a font record and leaves the reader at the face name, which the caller
// reads and decodes with the lfCharSet set here. The five numbers take 2 or 4 bytes each by wide,
// so the part is 18 or 28 bytes long.
void gdi::ReadRecordFont(TMetafileRecordReader& in, bool wide, LOGFONT& font) {
    const auto number = [&in, wide] { return wide ? in.I32() : int32_t(in.I16()); };
    font.lfHeight = number();
    font.lfWidth = number();
    font.lfEscapement = number();
    font.lfOrientation = number();
    font.lfWeight = number();
    // All eight bytes are consumed though four are used: the rest must be passed for the face name
    // to start at the right place.
    const std::string_view flags = in.Bytes(8);
    font.lfItalic = uint8_t(flags[0]);
    font.lfUnderline = uint8_t(flags[1]);
    font.lfStrikeOut = uint8_t(flags[2]);
    font.lfCharSet = uint8_t(flags[3]);
}

namespace {

// The Windows code page of a font's character set; 0 for the symbol set.
int CharsetCodePage(uint8_t charset) {
    switch (charset) {
    case 0: return 1252;   // ANSI
    case 2: return 0;      // symbol
    case 77: return 10000; // Macintosh
    case 128: return 932;  // Shift JIS
    case 129: return 949;  // Hangul
    case 130: return 1361; // Johab
    case 134: return 936;  // GB 2312
    case 136: return 950;  // Big5
    case 161: return 1253; // Greek
    case 162: return 1254; // Turkish
    case 163: return 1258; // Vietnamese
    case 177: return 1255; // Hebrew
    case 178: return 1256; // Arabic
    case 186: return 1257; // Baltic
    case 204: return 1251; // Russian
    case 222: return 874;  // Thai
    case 238: return 1250; // Eastern European
    case 255: return 866;  // OEM: the Russian system's
    default: return 1251;  // default: the system's own
    }
}

} // namespace

// Returns UTF-8 by one of three routes: page 1251 through the project's own converter, symbol text
// as Latin-1 so that each byte keeps its value as the code point (0xB7 becomes U+00B7), and the
// rest through a Qt decoder found by name, as charset 161 gives page 1253 and "windows-1253".
std::string gdi::DecodeCharsetText(std::string_view bytes, uint8_t charset) {
    const int page = CharsetCodePage(charset);
    if (page == 1251) return Cp1251ToUtf8(bytes);
    const auto latin = [bytes] { return QString::fromLatin1(bytes.data(), qsizetype(bytes.size())).toStdString(); };
    if (page == 0) return latin();
    const std::string name = page == 874 ? "windows-874"
                             : page >= 1250 && page <= 1258 ? "windows-" + std::to_string(page)
                             : page == 10000 ? "macintosh"
                             : page == 932 ? "Shift_JIS"
                             : page == 936 ? "GBK"
                             : page == 949 ? "EUC-KR"
                             : page == 950 ? "Big5"
                             : page == 866 ? "IBM866"
                             : "windows-1252";
    QStringDecoder decoder(name.c_str());
    // Without the code page's table: Latin-1, windows-1252 outside 0x80 to 0x9F.
    if (!decoder.isValid()) return latin();
    const QString text = decoder.decode(QByteArrayView(bytes.data(), qsizetype(bytes.size())));
    return text.toStdString();
}

QTransform TMetafilePage::ToDevice(const QPointF& pixelsPerMm) const {
    double sx = 1, sy = 1;
    // A zero window extent gives scale 0 instead of a division by zero: that axis collapses onto
    // the viewport origin.
    const auto ratio = [](double a, double b) { return b == 0 ? 0.0 : a / b; };
    switch (Mode) {
    case MM_LOMETRIC:
    case MM_HIMETRIC:
    case MM_LOENGLISH:
    case MM_HIENGLISH:
    case MM_TWIPS: {
        // Logical units in a millimetre, indexed by mode, so the order must follow the MM_
        // constants from MM_LOMETRIC to MM_TWIPS. At 96 dpi, 1440 twips are 25.4 mm and come out
        // as 96 pixels.
        static constexpr double kUnitsPerMm[] = {10, 100, 100 / 25.4, 1000 / 25.4, 1440 / 25.4};
        const double units = kUnitsPerMm[Mode - MM_LOMETRIC];
        sx = pixelsPerMm.x() / units;
        // In these modes logical y grows upwards while device y grows downwards, hence the minus.
        sy = -pixelsPerMm.y() / units;
        break;
    }
    case MM_ISOTROPIC:
    case MM_ANISOTROPIC:
        sx = ratio(ViewportExt.x(), WindowExt.x());
        sy = ratio(ViewportExt.y(), WindowExt.y());
        if (Mode == MM_ISOTROPIC) {
            // Both axes take the smaller scale, each with its own sign, so the proportions hold
            // and a flipped axis stays flipped: 2 and -3 become 2 and -2.
            const double scale = std::min(std::abs(sx), std::abs(sy));
            sx = std::copysign(scale, sx);
            sy = std::copysign(scale, sy);
        }
        break;
    default: break;
    }
    // The offsets put the window origin on the viewport origin: with origin 100, scale 2 and
    // viewport origin 10, dx is -190 and 100 maps to 200 - 190 = 10.
    return QTransform(sx, 0, 0, sy, ViewportOrg.x() - WindowOrg.x() * sx, ViewportOrg.y() - WindowOrg.y() * sy);
}

bool gdi::FiniteTransform(const QTransform& t) {
    for (const double v : {t.m11(), t.m12(), t.m21(), t.m22(), t.dx(), t.dy()})
        if (!std::isfinite(v)) return false;
    return true;
}

// The size of a DIB's header and colour table at the start of block; 0 when
// the block holds no header the sections take.
size_t gdi::DibInfoSize(std::string_view block) {
    if (block.size() < sizeof(BITMAPINFOHEADER)) return 0;
    BITMAPINFOHEADER h;
    // Copied out because the block may start at any address in the file's bytes.
    std::memcpy(&h, block.data(), sizeof h);
    if (h.biSize < sizeof(BITMAPINFOHEADER) || h.biSize > block.size()) return 0;
    // A biClrUsed of 0 means a full table, and a larger count than the depth allows is cut to it:
    // 8 bits with 0 give 256 entries, 1024 bytes, and 4 bits with 300 give 16 entries, 64 bytes.
    // BI_BITFIELDS after the 40-byte header adds three 4-byte masks.
    size_t table = 0;
    if (h.biBitCount <= 8)
        table = (h.biClrUsed == 0
                     ? size_t(1) << std::min<uint16_t>(h.biBitCount, 8)
                     : std::min<size_t>(h.biClrUsed, size_t(1) << std::min<uint16_t>(h.biBitCount, 8))) *
                4;
    else if (h.biCompression == BI_BITFIELDS && h.biSize == sizeof(BITMAPINFOHEADER))
        table = 12;
    const size_t size = h.biSize + table;
    return size <= block.size() ? size : 0;
}

// The caller owns the bitmap returned. missingPixels is a running total that the caller keeps
// across records, so the limit holds for their sum.
HBITMAP gdi::CreateRecordDib(std::string_view info, std::string_view bits, int64_t& missingPixels) {
    // The header and its colour table, 4-byte aligned for the section, and
    // zeros up to the longest header and table the section reads, whatever
    // the header claims.
    constexpr size_t kLongestHeader = 124, kLongestTable = 256 * sizeof(RGBQUAD);
    std::vector<uint32_t> header(std::max(info.size(), kLongestHeader) / 4 + 1 + kLongestTable / 4, 0);
    std::memcpy(header.data(), info.data(), info.size());
    const BITMAPINFOHEADER& h = reinterpret_cast<const BITMAPINFO*>(header.data())->bmiHeader;
    // In 64 bits: the section refuses what does not fit an int afterwards.
    const int64_t width = std::abs(int64_t(h.biWidth)), height = std::abs(int64_t(h.biHeight));
    // Rows are padded to 4 bytes: 5 pixels of 24 bits are 120 bits, or 15 bytes, and take 16.
    const int64_t stride = (width * h.biBitCount + 31) / 32 * 4;
    if (stride > 0) {
        // Only whole rows count as held. With that 16-byte stride, 1000 bytes hold 62 of 100 rows,
        // and the 38 others add 190 pixels. The check comes before the section is made, so a tiny
        // record cannot claim huge bitmaps again and again.
        const int64_t held = std::min(int64_t(bits.size()) / stride, height);
        missingPixels += (height - held) * width;
        if (missingPixels > MaxMissingDibPixels) throw EReadError("Metafile bitmaps leave out too many rows");
    }
    void* sectionBits = nullptr;
    const HBITMAP section = CreateDIBSection(0, reinterpret_cast<const BITMAPINFO*>(header.data()),
                                             DIB_RGB_COLORS, &sectionBits, nullptr, 0);
    BITMAP layout;
    GetObject(section, layout);
    const size_t sectionBytes = size_t(layout.bmWidthBytes) * size_t(std::abs(layout.bmHeight));
    // Bounded by both sizes: a short record copies what it has, and bytes past the section's last
    // row are ignored.
    std::memcpy(sectionBits, bits.data(), std::min(bits.size(), sectionBytes));
    return section;
}

HBRUSH gdi::CreateRecordPatternBrush(std::string_view info, std::string_view bits, int64_t& missingPixels) {
    const HBITMAP section = CreateRecordDib(info, bits, missingPixels);
    try {
        const HBRUSH brush = CreatePatternBrush(section);
        // The section is only a source for the brush, so it goes whether the brush is made or the
        // call throws.
        DeleteObject(section);
        return brush;
    } catch (...) {
        DeleteObject(section);
        throw;
    }
}

void gdi::StretchDibBlock(HDC dc, const TDibTransfer& transfer, std::string_view info, std::string_view bits,
                          int64_t& missingPixels) {
    const HBITMAP section = CreateRecordDib(info, bits, missingPixels);
    const HDC sourceDC = CreateCompatibleDC(0);
    const HGDIOBJ old = SelectObject(sourceDC, section);
    StretchBlt(dc, transfer.At.X, transfer.At.Y, transfer.Size.X, transfer.Size.Y, sourceDC, transfer.SourceAt.X,
               transfer.SourceAt.Y, transfer.SourceSize.X, transfer.SourceSize.Y, transfer.Rop);
    // The section must be out of the context before it is deleted, since GDI does not delete a
    // bitmap that is still selected.
    SelectObject(sourceDC, old);
    DeleteDC(sourceDC);
    DeleteObject(section);
}

QImage gdi::PlayedMetafileImage(const TPoint& size, int dpi, const std::function<void(HDC, const TRect&)>& play) {
    // The product is taken in 64 bits, as two int sides can overflow 32. An empty or oversized
    // picture gives a null image, and play is not called.
    if (size.X <= 0 || size.Y <= 0 || int64_t(size.X) * size.Y > MaxBitmapPixels) return QImage();
    QImage image(size.X, size.Y, QImage::Format_RGB32);
    if (image.isNull()) throw EOutOfMemory("Out of memory for a metafile's image");
    // A new QImage holds uninitialised pixels; white is the paper wherever the records draw
    // nothing.
    image.fill(0xFFFFFFFFu);
    const HDC dc = CreateImageDC(image, TDeviceKind::Display, dpi);
    try {
        play(dc, TRect{0, 0, size.X, size.Y});
    } catch (...) {
        // The context draws into the local image, so it must go before the exception unwinds that
        // image. Errors that play catches itself do not come here, and what was drawn until then
        // is returned.
        DeleteDC(dc);
        throw;
    }
    DeleteDC(dc);
    return image;
}

} // namespace korvo

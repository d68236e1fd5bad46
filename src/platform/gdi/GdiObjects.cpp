// The handle table and the objects of the canvas: pens, brushes, fonts,
// regions and bitmaps (with the DIB layouts converted to and from the RGB32
// surface), the stock objects and the system colours.
#include "platform/gdi/GdiObjects.h"

#include <QFontDatabase>

#include <algorithm>
#include <cstring>
#include <map>
#include <mutex>
#include <unordered_map>

#include "platform/Exceptions.h"

namespace korvo::gdi {

namespace {

// Keeps pens, brushes, fonts, regions, bitmaps, palettes and contexts in one mutex-guarded table
// and gives callers numeric handles for them. The creating functions build a shared object and
// register it; later calls look the handle up, check the kind and work on the object itself.
// Bitmaps are painted through an RGB32 surface of 0xFFRRGGBB pixels. For a DIB section that
// surface is only a shadow of the packed bits, so it has to be loaded before it is read or painted
// and stored after painting, which TSurfaceLock does around a drawing call. The row codec serves
// both that shadow and GetDIBits.
struct TGdiHandleTable {
    std::mutex Lock;
    std::map<HGDIOBJ, std::shared_ptr<TGdiObject>> Objects;
    // Handles start above the system colour brushes (index + 1).
    HGDIOBJ Next = 0x1000;
    // The entry found last: drawing looks up the same context call after call.
    HGDIOBJ LastHandle = 0;
    // Points into a map node. Nodes of a std::map stay put when other entries come and go, so the
    // pointer holds until this very entry is erased.
    const std::shared_ptr<TGdiObject>* Last = nullptr;

    // The entry of handle, or null; the table's lock is held.
    const std::shared_ptr<TGdiObject>* Find(HGDIOBJ handle) {
        // Last has to be tested as well as the number: Unregister clears only the pointer and
        // leaves LastHandle as it was.
        if (Last && handle == LastHandle) return Last;
        const auto found = Objects.find(handle);
        if (found == Objects.end()) return nullptr;
        LastHandle = handle;
        Last = &found->second;
        return Last;
    }
};

TGdiHandleTable& GdiHandles() {
    // A local static is built on first use, so objects can be registered from static initialisers
    // of other units too.
    static TGdiHandleTable table;
    return table;
}

const char* GdiKindName(TGdiKind kind) {
    // The kind is used as an unchecked index, so the names must keep the order of the TGdiKind
    // values.
    static const char* const names[] = {"pen", "brush", "font", "bitmap", "region", "device context", "palette"};
    return names[static_cast<int>(kind)];
}

} // namespace

// The table takes one share of the object. Handles only count upward and Unregister does not give
// them back, so a stale handle is reported as unknown instead of naming a newer object.
HGDIOBJ Register(std::shared_ptr<TGdiObject> object) {
    auto& table = GdiHandles();
    std::lock_guard guard(table.Lock);
    HGDIOBJ handle = table.Next++;
    table.Objects.emplace(handle, std::move(object));
    return handle;
}

// The share is copied while the lock is held, so the caller's object survives if another thread
// deletes the handle. The lock covers the table only, not the fields of the object.
std::shared_ptr<TGdiObject> LookupObject(HGDIOBJ handle) {
    auto& table = GdiHandles();
    std::lock_guard guard(table.Lock);
    const std::shared_ptr<TGdiObject>* found = table.Find(handle);
    if (!found) throw EInvalidArgument("Unknown GDI handle " + std::to_string(handle));
    return *found;
}

// The cached pointer is dropped before the erase frees the node it points into. An unknown handle
// is ignored. If the table held the last share, the object is destroyed here with the lock held,
// so its destructor must not call back into the table.
void Unregister(HGDIOBJ handle) {
    auto& table = GdiHandles();
    std::lock_guard guard(table.Lock);
    if (handle == table.LastHandle) table.Last = nullptr;
    table.Objects.erase(handle);
}

template <class T>
std::shared_ptr<T> Lookup(HGDIOBJ handle, TGdiKind kind) {
    auto object = LookupObject(handle);
    if (object->Kind != kind)
        throw EInvalidArgument("GDI handle " + std::to_string(handle) + " is not a " + GdiKindName(kind));
    // The cast is unchecked and rests on Kind alone, so each class has to be registered with its
    // own kind.
    return std::static_pointer_cast<T>(object);
}

std::shared_ptr<TGdiPen> LookupPen(HGDIOBJ h) { return Lookup<TGdiPen>(h, TGdiKind::Pen); }
std::shared_ptr<TGdiBrush> LookupBrush(HGDIOBJ h) { return Lookup<TGdiBrush>(h, TGdiKind::Brush); }
std::shared_ptr<TGdiFont> LookupFont(HGDIOBJ h) { return Lookup<TGdiFont>(h, TGdiKind::Font); }
std::shared_ptr<TGdiRegion> LookupRegion(HGDIOBJ h) { return Lookup<TGdiRegion>(h, TGdiKind::Region); }
std::shared_ptr<TGdiBitmap> LookupBitmap(HGDIOBJ h) { return Lookup<TGdiBitmap>(h, TGdiKind::Bitmap); }
std::shared_ptr<TGdiPalette> LookupPalette(HGDIOBJ h) { return Lookup<TGdiPalette>(h, TGdiKind::Palette); }
// The reference is good only while the context stays registered, because the lock is released on
// return.
TGdiDC& LookupDC(HDC h) {
    // The table keeps the context: no share of it is taken for the caller.
    auto& table = GdiHandles();
    std::lock_guard guard(table.Lock);
    const std::shared_ptr<TGdiObject>* found = table.Find(h);
    if (!found) throw EInvalidArgument("Unknown GDI handle " + std::to_string(h));
    if ((*found)->Kind != TGdiKind::DC)
        throw EInvalidArgument("GDI handle " + std::to_string(h) + " is not a " + GdiKindName(TGdiKind::DC));
    return static_cast<TGdiDC&>(**found);
}

// A COLORREF keeps red in its low byte while a surface pixel keeps blue there, so the ends are
// swapped: RGB(0x12, 0x34, 0x56) is 0x563412 and becomes 0xFF123456. System colour references are
// resolved first.
uint32_t PixelOf(COLORREF color) {
    color = ColorToRGB(color);
    return 0xFF000000u | (uint32_t(GetRValue(color)) << 16) | (uint32_t(GetGValue(color)) << 8) | GetBValue(color);
}

// The reverse of PixelOf for plain colours; the top byte of the pixel is dropped.
COLORREF ColorOfPixel(uint32_t pixel) {
    return RGB(uint8_t(pixel >> 16), uint8_t(pixel >> 8), uint8_t(pixel));
}

// Brightness is the plain sum of the channels, 0 to 765, cut near the middle: grey 128 sums to 384
// and turns white, grey 127 sums to 381 and turns black.
uint32_t MonochromePixel(uint32_t pixel) {
    int sum = int((pixel >> 16) & 0xFF) + int((pixel >> 8) & 0xFF) + int(pixel & 0xFF);
    return sum >= 384 ? 0xFFFFFFFFu : 0xFF000000u;
}

// The faces that stand in for the usual proportional, serif and fixed faces
// with the same advance widths.
QFont FaceOf(const LOGFONT& log) {
    // The initialiser of a local static runs once even with several threads, so the substitutions
    // are entered a single time and before the first face is built.
    static const bool substituted = [] {
        QFont::insertSubstitution("Arial", "Liberation Sans");
        QFont::insertSubstitution("Helvetica", "Liberation Sans");
        QFont::insertSubstitution("MS Sans Serif", "Liberation Sans");
        QFont::insertSubstitution("Tahoma", "DejaVu Sans");
        QFont::insertSubstitution("Times New Roman", "Liberation Serif");
        QFont::insertSubstitution("Courier New", "Liberation Mono");
        return true;
    }();
    (void)substituted;
    QFont face(QString::fromUtf8(log.lfFaceName.empty() ? std::string("Arial") : log.lfFaceName));
    // Rounds to whole pixels and keeps at least 1, since Qt takes no pixel size of zero or less.
    const auto pixels = [](double size) { return int(std::clamp(std::round(size), 1.0, double(MaxFontPixels))); };
    // A negative height gives the pixel size directly, so a height of zero means 13 pixels. The
    // 64-bit type lets the lowest int be negated.
    const int64_t height = log.lfHeight == 0 ? -13 : log.lfHeight;
    if (height < 0) {
        face.setPixelSize(pixels(-double(height)));
    } else {
        // A positive height is the cell height: ascent plus descent.
        face.setPixelSize(pixels(double(height)));
        QFontMetricsF metrics(face);
        double cell = metrics.ascent() + metrics.descent();
        // The face was measured at the wanted cell height, so scaling by height over cell makes
        // the cell fit: a height of 20 that measures 23 gives 20 * 20 / 23 = 17.4, set as 17.
        if (cell > 0) face.setPixelSize(pixels(double(face.pixelSize()) * double(face.pixelSize()) / cell));
    }
    // Zero stands for no preference and becomes normal; other values are brought into 100 to 900
    // before the cast.
    int weight = std::clamp(log.lfWeight == 0 ? FW_NORMAL : log.lfWeight, 100, 900);
    face.setWeight(static_cast<QFont::Weight>(weight));
    face.setItalic(log.lfItalic != 0);
    face.setUnderline(log.lfUnderline != 0);
    face.setStrikeOut(log.lfStrikeOut != 0);
    // Without kerning a glyph's advance does not depend on its neighbour, and the settings below
    // ask for unsmoothed text on whole pixels.
    face.setKerning(false);
    face.setHintingPreference(QFont::PreferFullHinting);
    face.setStyleStrategy(QFont::StyleStrategy(QFont::NoAntialias | QFont::NoSubpixelAntialias));
    return face;
}

// ---- Bitmaps ----

namespace {

// Counts the zero bits below the mask: 0x07E0 gives 5. The test for a zero mask is what ends the
// loop when no bit is set.
int DibMaskShift(uint32_t mask) {
    int shift = 0;
    while (mask && !(mask & 1)) {
        mask >>= 1;
        ++shift;
    }
    return shift;
}

// Length of the lowest run of set bits: 0x07E0 gives 6 and a zero mask gives 0. Bits above a gap
// are not counted.
int DibMaskBits(uint32_t mask) {
    mask >>= DibMaskShift(mask);
    int bits = 0;
    while (mask & 1) {
        mask >>= 1;
        ++bits;
    }
    return bits;
}

// Places one colour byte in its field. For 0x7C00 the field has 5 bits, so 0xFF becomes 31 and
// then 0x7C00; a 10-bit field shifts the byte up by 2 instead. A zero mask gives 0.
uint32_t DibPackField(uint8_t value, uint32_t mask) {
    int bits = DibMaskBits(mask);
    if (bits == 0) return 0;
    // Narrow fields keep the top bits of the byte, as GDI does.
    uint32_t field = bits >= 8 ? uint32_t(value) << (bits - 8) : uint32_t(value) >> (8 - bits);
    return (field << DibMaskShift(mask)) & mask;
}

// An index beyond the table reads as black, which also covers a layout that brings no table.
uint32_t DibPaletteRgb(const std::vector<RGBQUAD>& colors, size_t index) {
    if (index >= colors.size()) return 0xFF000000u;
    const RGBQUAD& q = colors[index];
    return 0xFF000000u | (uint32_t(q.rgbRed) << 16) | (uint32_t(q.rgbGreen) << 8) | q.rgbBlue;
}

// The masks are in the order red, green, blue, here and in DibPackPixel.
uint32_t DibFieldsPixel(uint32_t v, const std::array<uint32_t, 3>& masks) {
    return 0xFF000000u | (uint32_t(DibFieldValue(v, masks[0])) << 16) | (uint32_t(DibFieldValue(v, masks[1])) << 8) |
           DibFieldValue(v, masks[2]);
}

// Bits outside the three masks come out as zero, so a caller that wants to keep them has to merge
// the result.
uint32_t DibPackPixel(uint32_t p, const std::array<uint32_t, 3>& masks) {
    return DibPackField(uint8_t(p >> 16), masks[0]) | DibPackField(uint8_t(p >> 8), masks[1]) |
           DibPackField(uint8_t(p), masks[2]);
}

} // namespace

// Linear search by squared distance. The comparison is strict, so of equally near entries the
// lowest index wins. An empty table gives 0, so the result is not always a valid index.
int NearestColorIndex(const std::vector<RGBQUAD>& colors, uint32_t pixel) {
    int best = 0;
    long bestDistance = -1;
    for (size_t i = 0; i < colors.size(); ++i) {
        long dr = long((pixel >> 16) & 0xFF) - colors[i].rgbRed;
        long dg = long((pixel >> 8) & 0xFF) - colors[i].rgbGreen;
        long db = long(pixel & 0xFF) - colors[i].rgbBlue;
        long distance = dr * dr + dg * dg + db * db;
        if (bestDistance < 0 || distance < bestDistance) {
            best = int(i);
            bestDistance = distance;
            if (distance == 0) break;
        }
    }
    return best;
}

namespace {

// 32-bit pixels with the usual masks: blue, green, red bytes and one spare.
bool PlainDib32(const TDibRowLayout& layout) {
    return layout.BitCount == 32 && layout.Masks == std::array<uint32_t, 3>{0xFF0000, 0xFF00, 0xFF};
}

} // namespace

// Decoding starts with the first pixel of a byte, so for 1 and 4 bits the caller must pass a row
// pointer that lies on such a pixel; DibSpanOf provides for that.
void DecodeDibRow(const uint8_t* row, int width, const TDibRowLayout& layout, uint32_t* out) {
    if (PlainDib32(layout)) {
        // The bytes already lie in surface order, so a plain copy does and only the spare byte has
        // to be made opaque.
        std::memcpy(out, row, size_t(width) * 4);
        for (int x = 0; x < width; ++x) out[x] |= 0xFF000000u;
        return;
    }
    static const std::vector<RGBQUAD> none;
    const std::vector<RGBQUAD>& colors = layout.Colors ? *layout.Colors : none;
    for (int x = 0; x < width; ++x) {
        switch (layout.BitCount) {
        // The leftmost pixel is the top bit: x = 10 reads byte 1 and shifts it by 5.
        case 1: out[x] = DibPaletteRgb(colors, (row[x >> 3] >> (7 - (x & 7))) & 1); break;
        // Even columns are in the high half of the byte: x = 3 reads the low half of byte 1.
        case 4: out[x] = DibPaletteRgb(colors, (row[x >> 1] >> (x & 1 ? 0 : 4)) & 0xF); break;
        case 8: out[x] = DibPaletteRgb(colors, row[x]); break;
        case 16: out[x] = DibFieldsPixel(uint32_t(row[2 * x]) | (uint32_t(row[2 * x + 1]) << 8), layout.Masks); break;
        case 24:
            out[x] = 0xFF000000u | (uint32_t(row[3 * x + 2]) << 16) | (uint32_t(row[3 * x + 1]) << 8) | row[3 * x];
            break;
        default: {
            uint32_t v;
            // Copying through memcpy avoids an aligned 32-bit read from a byte pointer.
            std::memcpy(&v, row + 4 * x, 4);
            out[x] = DibFieldsPixel(v, layout.Masks);
            break;
        }
        }
    }
}

// Writes over the row in place. At 1, 4 and 32 bits the bits that belong to no encoded pixel or
// field are kept, so a caller with a fresh buffer has to clear it first, as GetDIBits does.
void EncodeDibRow(const uint32_t* in, int width, const TDibRowLayout& layout, uint8_t* row) {
    if (PlainDib32(layout)) {
        // The spare byte stays.
        for (int x = 0; x < width; ++x) {
            uint32_t v;
            std::memcpy(&v, row + 4 * x, 4);
            v = (v & 0xFF000000u) | (in[x] & 0xFFFFFFu);
            std::memcpy(row + 4 * x, &v, 4);
        }
        return;
    }
    static const std::vector<RGBQUAD> none;
    const std::vector<RGBQUAD>& colors = layout.Colors ? *layout.Colors : none;
    for (int x = 0; x < width; ++x) {
        const uint32_t p = in[x];
        switch (layout.BitCount) {
        case 1: {
            const uint8_t bit = uint8_t(0x80 >> (x & 7));
            // With the two entries of a 1-bit table the index is the bit itself; an empty table
            // gives index 0 and clears it.
            if (NearestColorIndex(colors, p)) row[x >> 3] |= bit;
            else row[x >> 3] &= uint8_t(~bit);
            break;
        }
        case 4: {
            const int shift = x & 1 ? 0 : 4;
            // Only this pixel's half of the byte is replaced. The index has to stay below 16, or
            // it would spill into the neighbour.
            row[x >> 1] = uint8_t((row[x >> 1] & ~(0xF << shift)) | (NearestColorIndex(colors, p) << shift));
            break;
        }
        case 8: row[x] = uint8_t(NearestColorIndex(colors, p)); break;
        case 16: {
            // The whole word is rewritten, so bits outside the masks become zero: white under
            // 5-5-5 masks is stored as 0x7FFF.
            const uint32_t v = DibPackPixel(p, layout.Masks);
            row[2 * x] = uint8_t(v);
            row[2 * x + 1] = uint8_t(v >> 8);
            break;
        }
        case 24:
            row[3 * x] = uint8_t(p);
            row[3 * x + 1] = uint8_t(p >> 8);
            row[3 * x + 2] = uint8_t(p >> 16);
            break;
        default: {
            uint32_t v;
            std::memcpy(&v, row + 4 * x, 4);
            const auto& m = layout.Masks;
            // Bits that none of the masks cover, such as an alpha byte written by the program, are
            // carried over from the old pixel.
            v = (v & ~(m[0] | m[1] | m[2])) | DibPackPixel(p, m);
            std::memcpy(row + 4 * x, &v, 4);
            break;
        }
        }
    }
}

namespace {

// The part of a DIB row an area covers: its first column (the start of a
// byte at any depth) and its width.
struct TDibSpan {
    int Left = 0, Width = 0;
    // The division is exact because Left is a multiple of 8: column 8 is byte 1 at 1 bit and byte
    // 4 at 4 bits.
    int64_t ByteOffset(int bitCount) const { return int64_t(Left) * bitCount / 8; }
};

// The left edge goes down to a multiple of 8 and the right edge is cut at the width.
// QRect::right() is the last column inside, hence the + 1: columns 13 to 20 of a 100 pixel row
// give Left 8 and Width 13.
TDibSpan DibSpanOf(const QRect& area, int width) {
    const int left = area.left() & ~7;
    return TDibSpan{left, std::min(width, area.right() + 1) - left};
}

} // namespace

// Refreshes the surface from the packed bits, which the program can write directly through the
// pointer from CreateDIBSection. Other bitmaps have nothing to load, as their surface is the only
// copy.
void TGdiBitmap::LoadShadow(const QRect& area) {
    if (!Dib) return;
    const QRect rows = area.intersected(Surface.rect());
    // Clipping to the surface keeps the row loop inside both buffers, even for an area that is
    // partly outside.
    if (rows.isEmpty()) return;
    const TDibRowLayout layout = RowLayout();
    const TDibSpan span = DibSpanOf(rows, Surface.width());
    for (int y = rows.top(); y <= rows.bottom(); ++y)
        DecodeDibRow(DibRow(y) + span.ByteOffset(BitCount), span.Width, layout,
                     reinterpret_cast<uint32_t*>(Surface.scanLine(y)) + span.Left);
}

// The span can begin up to 7 columns left of the area, and those columns are written back too. The
// surface must therefore have been loaded for at least the same area, or stale pixels would
// replace good bits there.
void TGdiBitmap::StoreShadow(const QRect& area) {
    if (!Dib) return;
    const QRect rows = area.intersected(Surface.rect());
    if (rows.isEmpty()) return;
    const TDibRowLayout layout = RowLayout();
    const TDibSpan span = DibSpanOf(rows, Surface.width());
    for (int y = rows.top(); y <= rows.bottom(); ++y)
        EncodeDibRow(reinterpret_cast<const uint32_t*>(Surface.constScanLine(y)) + span.Left, span.Width, layout,
                     DibRow(y) + span.ByteOffset(BitCount));
}

// Loads the shadow even for a read-only lock, because a reader needs the current bits as well. An
// external context is left alone: its surface is not that of the selected bitmap.
TSurfaceLock::TSurfaceLock(TGdiDC& dc, bool readOnly) : dc_(dc), readOnly_(readOnly) {
    if (!dc_.External && dc_.State.Bitmap) dc_.State.Bitmap->LoadShadow();
}

// The area has to cover everything that will be painted. For a DIB section, paint outside it may
// not reach the bits, and the next load of those pixels would overwrite it.
TSurfaceLock::TSurfaceLock(TGdiDC& dc, const QRect& area, bool readOnly) : dc_(dc), readOnly_(readOnly), area_(area) {
    if (!dc_.External && dc_.State.Bitmap) dc_.State.Bitmap->LoadShadow(area);
}

// A read-only lock leaves the bits untouched. That matters with colour tables: encoding again
// picks the lowest index among equal colours, so a pixel of index 7 could turn into index 3 if
// both entries match.
TSurfaceLock::~TSurfaceLock() {
    if (readOnly_) return;
    // DIB sections keep their own colours on any device.
    if (dc_.Device == TDeviceKind::PaletteDisplay && (dc_.External || !dc_.State.Bitmap->Dib)) MapToSystemPalette(dc_);
    if (!dc_.External && dc_.State.Bitmap) {
        // The same area as in the constructor, so the extra columns of the span hold loaded
        // pixels.
        if (area_) dc_.State.Bitmap->StoreShadow(*area_);
        else dc_.State.Bitmap->StoreShadow();
    }
}

const std::vector<RGBQUAD>& StaticPaletteColors() {
    static const std::vector<RGBQUAD> colors = [] {
        const COLORREF table[20] = {
            RGB(0, 0, 0),       RGB(0x80, 0, 0),    RGB(0, 0x80, 0),    RGB(0x80, 0x80, 0),
            RGB(0, 0, 0x80),    RGB(0x80, 0, 0x80), RGB(0, 0x80, 0x80), RGB(0xC0, 0xC0, 0xC0),
            RGB(0xC0, 0xDC, 0xC0), RGB(0xA6, 0xCA, 0xF0), RGB(0xFF, 0xFB, 0xF0), RGB(0xA0, 0xA0, 0xA4),
            RGB(0x80, 0x80, 0x80), RGB(0xFF, 0, 0),  RGB(0, 0xFF, 0),    RGB(0xFF, 0xFF, 0),
            RGB(0, 0, 0xFF),    RGB(0xFF, 0, 0xFF), RGB(0, 0xFF, 0xFF), RGB(0xFF, 0xFF, 0xFF),
        };
        std::vector<RGBQUAD> out;
        // RGBQUAD begins with blue, so the channels are passed in the opposite order to RGB.
        for (COLORREF c : table) out.push_back(RGBQUAD{GetBValue(c), GetGValue(c), GetRValue(c), 0});
        return out;
    }();
    return colors;
}

// Replaces each pixel by the nearest of the static colours and the realized entries. The static
// colours come first and so win ties. The whole surface is processed even if the lock covered only
// an area; pixels already on the palette match exactly and keep their colour.
void MapToSystemPalette(TGdiDC& dc) {
    QImage& surface = dc.Surface();
    std::vector<RGBQUAD> colors = StaticPaletteColors();
    colors.insert(colors.end(), dc.Realized.begin(), dc.Realized.end());
    // Most surfaces hold few colours: each is looked up once.
    std::unordered_map<uint32_t, uint32_t> nearest;
    for (int y = 0; y < surface.height(); ++y) {
        auto* row = reinterpret_cast<uint32_t*>(surface.scanLine(y));
        for (int x = 0; x < surface.width(); ++x) {
            const uint32_t p = row[x] | 0xFF000000u;
            // try_emplace adds an entry only for a colour not met before, and added tells whether
            // the search is still to be done.
            auto [found, added] = nearest.try_emplace(p, 0);
            if (added) {
                // The static colours keep the list from being empty, so the index is valid without
                // a check.
                const RGBQUAD& q = colors[size_t(NearestColorIndex(colors, p))];
                found->second = 0xFF000000u | (uint32_t(q.rgbRed) << 16) | (uint32_t(q.rgbGreen) << 8) | q.rgbBlue;
            }
            row[x] = found->second;
        }
    }
}

} // namespace korvo::gdi

namespace korvo {

using namespace gdi;

namespace {

// The classic desktop scheme.
constexpr COLORREF kGdiSystemColors[] = {
    RGB(0xD4, 0xD0, 0xC8), RGB(0x3A, 0x6E, 0xA5), RGB(0x0A, 0x24, 0x6A), RGB(0x80, 0x80, 0x80),
    RGB(0xD4, 0xD0, 0xC8), RGB(0xFF, 0xFF, 0xFF), RGB(0x00, 0x00, 0x00), RGB(0x00, 0x00, 0x00),
    RGB(0x00, 0x00, 0x00), RGB(0xFF, 0xFF, 0xFF), RGB(0xD4, 0xD0, 0xC8), RGB(0xD4, 0xD0, 0xC8),
    RGB(0x80, 0x80, 0x80), RGB(0x0A, 0x24, 0x6A), RGB(0xFF, 0xFF, 0xFF), RGB(0xD4, 0xD0, 0xC8),
    RGB(0x80, 0x80, 0x80), RGB(0x80, 0x80, 0x80), RGB(0x00, 0x00, 0x00), RGB(0xD4, 0xD0, 0xC8),
    RGB(0xFF, 0xFF, 0xFF), RGB(0x40, 0x40, 0x40), RGB(0xD4, 0xD0, 0xC8), RGB(0x00, 0x00, 0x00),
    RGB(0xFF, 0xFF, 0xE1), RGB(0xB5, 0xB5, 0xB5), RGB(0x00, 0x00, 0x80), RGB(0xA6, 0xCA, 0xF0),
    RGB(0xC0, 0xC0, 0xC0), RGB(0x31, 0x6A, 0xC5), RGB(0xD4, 0xD0, 0xC8),
};

} // namespace

// An index outside the table gives 0, which is black, and raises nothing.
COLORREF GetSysColor(int index) {
    if (index < 0 || index >= int(std::size(kGdiSystemColors))) return 0;
    return kGdiSystemColors[index];
}

// A top byte of 0xFF marks a system colour whose index is in the low byte: 0xFF000005 gives entry
// 5, white. Any other top byte is cut off.
COLORREF ColorToRGB(COLORREF color) {
    if ((color & 0xFF000000u) == 0xFF000000u) return GetSysColor(int(color & 0xFF));
    return color & 0xFFFFFF;
}

// The style packs the line style in its low four bits with end cap and join above them. Line
// styles past PS_INSIDEFRAME fall back to solid and a negative width becomes 0. The colour is kept
// as given, so a system colour reference is not resolved here.
HPEN CreatePen(int style, int width, COLORREF color) {
    auto pen = std::make_shared<TGdiPen>();
    pen->Style = (style & 0xF) <= PS_INSIDEFRAME ? (style & 0xF) : PS_SOLID;
    pen->Width = std::max(0, width);
    pen->Color = color;
    pen->EndCap = uint32_t(style) & PS_ENDCAP_MASK;
    pen->Join = uint32_t(style) & PS_JOIN_MASK;
    return Register(pen);
}

// Goes through CreatePen for the common part, then looks the new pen up to add what that call was
// not given: caps, joins and dash lengths. A null brush makes a null pen whatever the style says,
// and a pen that is not geometric gets width 0.
HPEN ExtCreatePen(uint32_t style, uint32_t width, const LOGBRUSH& brush, uint32_t count, const uint32_t* dashes) {
    const bool geometric = (style & PS_TYPE_MASK) == PS_GEOMETRIC;
    const int kind = brush.lbStyle == BS_NULL ? PS_NULL : int(style & 0xF);
    const HPEN handle = CreatePen(kind == PS_USERSTYLE ? PS_SOLID : kind,
                                  geometric ? int(std::min<uint32_t>(width, INT32_MAX)) : 0, brush.lbColor);
    const auto pen = LookupPen(handle);
    pen->EndCap = style & PS_ENDCAP_MASK;
    pen->Join = style & PS_JOIN_MASK;
    // A user style without an array stays the solid pen made above.
    if (kind == PS_USERSTYLE && dashes) {
        // At most 16 lengths, as the platform takes; all zero draws solid.
        for (uint32_t i = 0; i < std::min<uint32_t>(count, 16); ++i) pen->Dashes.push_back(double(dashes[i]));
        // An empty list passes this test as well and stays empty.
        if (std::all_of(pen->Dashes.begin(), pen->Dashes.end(), [](double d) { return d <= 0; })) pen->Dashes.clear();
        // Lengths go in pairs of dash and gap, so an odd list repeats its last one: 4, 2, 6
        // becomes 4, 2, 6, 6. An empty list is even, so back() is not called on it.
        if (pen->Dashes.size() % 2) pen->Dashes.push_back(pen->Dashes.back());
    }
    return handle;
}

HBRUSH CreateSolidBrush(COLORREF color) {
    auto brush = std::make_shared<TGdiBrush>();
    brush->Color = color;
    return Register(brush);
}

HBRUSH CreateHatchBrush(int hatch, COLORREF color) {
    // This check also bounds the index into the six row patterns below, which follow the order of
    // the HS_ values.
    if (hatch < HS_HORIZONTAL || hatch > HS_DIAGCROSS) throw EInvalidArgument("Unknown hatch style " + std::to_string(hatch));
    auto brush = std::make_shared<TGdiBrush>();
    brush->Style = BS_HATCHED;
    brush->Hatch = hatch;
    brush->Color = color;
    // Rows of the 8 x 8 cell at the brush origin, bit 7 the left column.
    static const std::array<std::array<uint8_t, 8>, 6> kHatchRows = {{
        {0xFF, 0, 0, 0, 0, 0, 0, 0},
        {0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80},
        {0x80, 0x40, 0x20, 0x10, 0x08, 0x04, 0x02, 0x01},
        {0x01, 0x02, 0x04, 0x08, 0x10, 0x20, 0x40, 0x80},
        {0xFF, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80},
        {0x81, 0x42, 0x24, 0x18, 0x18, 0x24, 0x42, 0x81},
    }};
    brush->Rows = kHatchRows[size_t(hatch)];
    return Register(brush);
}

// The brush takes copies of the pixels, so the bitmap may be repainted or deleted afterwards
// without changing the brush.
HBRUSH CreatePatternBrush(HBITMAP handle) {
    auto bitmap = LookupBitmap(handle);
    // The pattern is read from the surface, which may lag behind the bits of a DIB section.
    bitmap->LoadShadow();
    auto brush = std::make_shared<TGdiBrush>();
    brush->Style = BS_PATTERN;
    const QImage& image = bitmap->Surface;
    if (bitmap->Monochrome || (bitmap->Dib && bitmap->BitCount == 1)) {
        brush->Monochrome = true;
        for (int y = 0; y < 8; ++y) {
            uint8_t row = 0;
            for (int x = 0; x < 8; ++x) {
                // The remainders repeat a smaller pattern across the 8 x 8 cell; of a larger one
                // only the top left part lands in Rows.
                uint32_t p = image.pixel(x % image.width(), y % image.height());
                // In a monochrome bitmap any pixel that is not black sets the bit. A 1-bit DIB has
                // two colours of its own, so brightness decides: yellow sums to 510 and sets it,
                // dark blue at 128 does not.
                if (bitmap->Monochrome ? (p & 0xFFFFFF) != 0 : MonochromePixel(p) != 0xFF000000u)
                    row |= uint8_t(0x80 >> x);
            }
            brush->Rows[size_t(y)] = row;
        }
        // Larger monochrome patterns repeat whole, as on NT.
        if (image.width() != 8 || image.height() != 8) brush->Tile = image.copy();
    } else {
        brush->Tile = image.copy();
    }
    return Register(brush);
}

// lbHatch has two meanings: a hatch style for BS_HATCHED and a bitmap handle for BS_PATTERN.
// Styles not handled here give a null brush, not an error.
HBRUSH CreateBrushIndirect(const LOGBRUSH& log) {
    switch (log.lbStyle) {
    case BS_SOLID: return CreateSolidBrush(log.lbColor);
    case BS_HATCHED: return CreateHatchBrush(int(log.lbHatch), log.lbColor);
    case BS_PATTERN: return CreatePatternBrush(HBITMAP(log.lbHatch));
    default: {
        auto brush = std::make_shared<TGdiBrush>();
        brush->Style = BS_NULL;
        return Register(brush);
    }
    }
}

// The face is worked out once, at creation. Log keeps the request as it came, so GetLogFont
// returns the asked name and height and not the substituted ones.
HFONT CreateFontIndirect(const LOGFONT& log) {
    auto font = std::make_shared<TGdiFont>();
    font->Log = log;
    font->Face = FaceOf(log);
    return Register(font);
}

LOGFONT GetLogFont(HFONT font) { return LookupFont(font)->Log; }

// Each stock object is made on first request and keeps its handle from then on. The local lock is
// held while the creating calls take the table's lock, so code that holds the table's lock must
// not call this.
HGDIOBJ GetStockObject(int index) {
    static std::map<int, HGDIOBJ> stock;
    static std::mutex lock;
    std::lock_guard guard(lock);
    auto found = stock.find(index);
    if (found != stock.end()) return found->second;
    HGDIOBJ handle = 0;
    switch (index) {
    case WHITE_BRUSH: handle = CreateSolidBrush(RGB(255, 255, 255)); break;
    case LTGRAY_BRUSH: handle = CreateSolidBrush(RGB(192, 192, 192)); break;
    case GRAY_BRUSH: handle = CreateSolidBrush(RGB(128, 128, 128)); break;
    case DKGRAY_BRUSH: handle = CreateSolidBrush(RGB(64, 64, 64)); break;
    case BLACK_BRUSH: handle = CreateSolidBrush(0); break;
    case NULL_BRUSH: handle = CreateBrushIndirect(LOGBRUSH{BS_NULL, 0, 0}); break;
    case WHITE_PEN: handle = CreatePen(PS_SOLID, 0, RGB(255, 255, 255)); break;
    case BLACK_PEN: handle = CreatePen(PS_SOLID, 0, 0); break;
    case NULL_PEN: handle = CreatePen(PS_NULL, 0, 0); break;
    case DEFAULT_PALETTE: {
        auto palette = std::make_shared<TGdiPalette>();
        for (const RGBQUAD& q : StaticPaletteColors())
            palette->Entries.push_back(PALETTEENTRY{q.rgbRed, q.rgbGreen, q.rgbBlue, 0});
        handle = Register(palette);
        break;
    }
    case SYSTEM_FONT:
    case DEFAULT_GUI_FONT: {
        LOGFONT log;
        // Being negative, this is the pixel size itself; FaceOf does not measure the cell.
        log.lfHeight = -11;
        log.lfFaceName = "MS Sans Serif";
        handle = CreateFontIndirect(log);
        break;
    }
    // An unknown index is not remembered, and 0 is no handle the table gives out.
    default: return 0;
    }
    // The mark comes after registration because the creating functions know nothing of stock
    // objects. It is what makes DeleteObject spare the object and LiveGdiObjectCount skip it.
    LookupObject(handle)->Stock = true;
    stock.emplace(index, handle);
    return handle;
}

// Deleting a stock object succeeds and does nothing. An unknown handle raises in the lookup, so a
// second delete of the same handle does too.
bool DeleteObject(HGDIOBJ handle) {
    auto object = LookupObject(handle);
    if (object->Stock) return true;
    if (object->Kind == TGdiKind::DC) throw EInvalidArgument("DeleteObject of a device context; use DeleteDC");
    // The table's share goes here, but the local one lasts until the return, so the object is
    // destroyed after the table's lock is released. Any other holder of a share keeps it alive
    // longer.
    Unregister(handle);
    return true;
}

// Counts every registered object that is not stock, device contexts included.
size_t LiveGdiObjectCount() {
    auto& table = GdiHandles();
    std::lock_guard guard(table.Lock);
    return size_t(std::count_if(table.Objects.begin(), table.Objects.end(),
                                [](const auto& entry) { return !entry.second->Stock; }));
}

// Raises when the handle is not a bitmap, unlike the pen and brush overloads, which return false.
bool GetObject(HBITMAP handle, BITMAP& out) {
    auto bitmap = LookupBitmap(handle);
    out = BITMAP{};
    out.bmWidth = bitmap->Surface.width();
    out.bmHeight = bitmap->Surface.height();
    out.bmBitsPixel = uint16_t(bitmap->Monochrome ? 1 : bitmap->BitCount);
    // Rows of bitmaps other than DIB sections are reported as padded to 16 bits: 17 monochrome
    // pixels take (17 + 15) / 16 * 2 = 4 bytes.
    out.bmWidthBytes = bitmap->Dib ? int32_t(bitmap->Stride) : ((out.bmWidth * out.bmBitsPixel + 15) / 16) * 2;
    out.bmBits = bitmap->Dib ? bitmap->BitData() : nullptr;
    return true;
}

namespace {

// The object behind handle when it is of kind, else null (never raises).
template <class T> std::shared_ptr<T> FindGdiObjectOfKind(HGDIOBJ handle, TGdiKind kind) {
    auto& table = GdiHandles();
    std::lock_guard guard(table.Lock);
    const std::shared_ptr<TGdiObject>* found = table.Find(handle);
    if (!found || (*found)->Kind != kind) return nullptr;
    return std::static_pointer_cast<T>(*found);
}

} // namespace

// Returns false for an unknown handle or another kind, so a caller can try a handle without
// catching an exception. The width goes into the first coordinate only.
bool GetObject(HGDIOBJ handle, LOGPEN& out) {
    auto pen = FindGdiObjectOfKind<TGdiPen>(handle, TGdiKind::Pen);
    if (!pen) return false;
    out.lopnStyle = uint32_t(pen->Style);
    out.lopnWidth = TPoint{pen->Width, 0};
    out.lopnColor = pen->Color;
    return true;
}

// The bitmap handle of a pattern brush is not kept at creation, so lbHatch does not give it back.
bool GetObject(HGDIOBJ handle, LOGBRUSH& out) {
    auto brush = FindGdiObjectOfKind<TGdiBrush>(handle, TGdiKind::Brush);
    if (!brush) return false;
    out.lbStyle = brush->Style;
    out.lbColor = brush->Color;
    out.lbHatch = uintptr_t(brush->Hatch);
    return true;
}

// ---- Regions ----

namespace {

int GdiRegionKind(const QRegion& region) {
    if (region.isEmpty()) return NULLREGION;
    return region.rectCount() == 1 ? SIMPLEREGION : COMPLEXREGION;
}

} // namespace

// The corners may come in any order. Right and bottom are exclusive while a QRect made from two
// points includes both, hence the - 1: 10 to 20 covers columns 10 to 19.
HRGN CreateRectRgn(int left, int top, int right, int bottom) {
    auto region = std::make_shared<TGdiRegion>();
    QRect rect(QPoint(std::min(left, right), std::min(top, bottom)),
               QPoint(std::max(left, right) - 1, std::max(top, bottom) - 1));
    // Equal edges give a last column before the first, such as 10 to 9, which is not valid and
    // leaves the region empty.
    if (rect.isValid()) region->Area = QRegion(rect);
    return Register(region);
}

HRGN CreateRectRgnIndirect(const TRect& r) { return CreateRectRgn(r.Left, r.Top, r.Right, r.Bottom); }

// The points are copied, and any fill mode other than WINDING is taken as even-odd.
HRGN CreatePolygonRgn(const TPoint* points, int count, int fillMode) {
    QPolygon polygon;
    for (int i = 0; i < count; ++i) polygon << QPoint(points[i].X, points[i].Y);
    auto region = std::make_shared<TGdiRegion>();
    region->Area = QRegion(polygon, fillMode == WINDING ? Qt::WindingFill : Qt::OddEvenFill);
    return Register(region);
}

// For RGN_COPY the second source is not looked up, so its handle need not be valid.
int CombineRgn(HRGN dest, HRGN src1, HRGN src2, int mode) {
    auto target = LookupRegion(dest);
    // The sources are held by value and the target is assigned last, so dest may be one of the
    // sources. An unknown mode returns before that and leaves dest as it was.
    QRegion a = LookupRegion(src1)->Area;
    QRegion result;
    if (mode == RGN_COPY) {
        result = a;
    } else {
        QRegion b = LookupRegion(src2)->Area;
        switch (mode) {
        case RGN_AND: result = a.intersected(b); break;
        case RGN_OR: result = a.united(b); break;
        case RGN_XOR: result = a.xored(b); break;
        case RGN_DIFF: result = a.subtracted(b); break;
        default: return REGION_ERROR;
        }
    }
    target->Area = result;
    return GdiRegionKind(result);
}

int OffsetRgn(HRGN handle, int dx, int dy) {
    auto region = LookupRegion(handle);
    region->Area.translate(dx, dy);
    return GdiRegionKind(region->Area);
}

bool PtInRegion(HRGN handle, int x, int y) { return LookupRegion(handle)->Area.contains(QPoint(x, y)); }

int GetRgnBox(HRGN handle, TRect& box) {
    const QRegion& area = LookupRegion(handle)->Area;
    QRect r = area.boundingRect();
    // QRect edges are inclusive, so 1 is added to get back to exclusive ones: columns 10 to 19
    // give 10 and 20.
    box = area.isEmpty() ? TRect{} : TRect{r.left(), r.top(), r.right() + 1, r.bottom() + 1};
    return GdiRegionKind(area);
}

bool EqualRgn(HRGN a, HRGN b) { return LookupRegion(a)->Area == LookupRegion(b)->Area; }

// Meant to be called twice: with no buffer, or one that is too small, it writes nothing and
// returns the size needed, then fills a buffer of that size with the header followed by the
// rectangles.
uint32_t GetRegionData(HRGN handle, uint32_t size, void* data) {
    const QRegion& area = LookupRegion(handle)->Area;
    const uint32_t count = uint32_t(area.rectCount());
    const uint32_t needed = uint32_t(sizeof(RGNDATAHEADER) + count * sizeof(TRect));
    if (!data || size < needed) return needed;
    RGNDATAHEADER header;
    header.nCount = count;
    // The size of the rectangles alone, without the header.
    header.nRgnSize = count * uint32_t(sizeof(TRect));
    GetRgnBox(handle, header.rcBound);
    auto* out = static_cast<uint8_t*>(data);
    std::memcpy(out, &header, sizeof header);
    out += sizeof header;
    for (const QRect& r : area) {
        TRect rect{r.left(), r.top(), r.right() + 1, r.bottom() + 1};
        std::memcpy(out, &rect, sizeof rect);
        out += sizeof rect;
    }
    return needed;
}

// ---- Bitmaps ----

namespace {

// The masks of 16 and 32-bit BI_RGB pixels: 5-5-5 and 8-8-8.
// The plain info header and its longer versions (up to 124 bytes).
constexpr uint32_t kLongestInfoHeader = 124;

bool GdiDibDepth(int bitCount) {
    return bitCount == 1 || bitCount == 4 || bitCount == 8 || bitCount == 16 || bitCount == 24 || bitCount == 32;
}

// Any depth other than 16 gets the 8-8-8 masks, so GetDIBits can call this before it looks at the
// depth.
std::array<uint32_t, 3> GdiPlainMasks(int bitCount) {
    if (bitCount == 16) return {0x7C00, 0x03E0, 0x001F};
    return {0xFF0000, 0x00FF00, 0x0000FF};
}

// The limit on each side keeps the 64-bit product below 2^54, so the pixel count cannot overflow
// before it is compared.
void GdiCheckBitmapSize(int64_t width, int64_t height) {
    if (width <= 0 || height <= 0 || width > 0x7FFFFFF || height > 0x7FFFFFF ||
        width * height > MaxBitmapPixels)
        throw EInvalidArgument("Bad bitmap size " + std::to_string(width) + " x " + std::to_string(height));
}

// A DIB section's surface is left unset: it is its shadow, loaded by
// whatever paints or reads it.
std::shared_ptr<TGdiBitmap> NewGdiBitmap(int width, int height, bool monochrome, bool dib = false) {
    GdiCheckBitmapSize(width, height);
    auto bitmap = std::make_shared<TGdiBitmap>();
    bitmap->Surface = QImage(width, height, QImage::Format_RGB32);
    // QImage reports a failed allocation as a null image and does not throw, so it has to be
    // asked.
    if (bitmap->Surface.isNull()) throw EOutOfMemory("Out of memory for a bitmap");
    if (!dib) bitmap->Surface.fill(monochrome ? 0xFFFFFFFFu : 0xFF000000u);
    bitmap->Monochrome = monochrome;
    // Describes an ordinary bitmap; CreateDIBSection puts its own depth in afterwards.
    bitmap->BitCount = monochrome ? 1 : 32;
    return bitmap;
}

} // namespace

// The pixels are copied with the top row first. Without bits the bitmap keeps its starting fill,
// white for monochrome and black for colour.
HBITMAP CreateBitmap(int width, int height, unsigned planes, unsigned bitCount, const void* bits) {
    if (planes != 1 || (bitCount != 1 && bitCount != 32))
        throw EInvalidArgument("CreateBitmap supports 1 and 32 bits per pixel");
    auto bitmap = NewGdiBitmap(width, height, bitCount == 1);
    if (bits) {
        const auto* in = static_cast<const uint8_t*>(bits);
        // Source rows are padded to 16 bits at depth 1, so 40 pixels take 6 bytes; 32-bit rows
        // need no padding.
        const int64_t stride = bitCount == 1 ? ((int64_t(width) + 15) / 16) * 2 : int64_t(width) * 4;
        for (int y = 0; y < height; ++y) {
            auto* out = reinterpret_cast<uint32_t*>(bitmap->Surface.scanLine(y));
            const uint8_t* row = in + stride * y;
            for (int x = 0; x < width; ++x) {
                if (bitCount == 1) {
                    out[x] = ((row[x >> 3] >> (7 - (x & 7))) & 1) ? 0xFFFFFFFFu : 0xFF000000u;
                } else {
                    uint32_t v;
                    std::memcpy(&v, row + 4 * x, 4);
                    out[x] = 0xFF000000u | v;
                }
            }
        }
    }
    return Register(bitmap);
}

// A zero handle gives a colour bitmap; only a monochrome context gives a monochrome one.
HBITMAP CreateCompatibleBitmap(HDC handle, int width, int height) {
    bool monochrome = false;
    if (handle) monochrome = LookupDC(handle).Monochrome();
    return Register(NewGdiBitmap(width, height, monochrome));
}

// Widens a masked field to a full byte. Fields of 8 bits or more keep their top 8; narrower ones
// are scaled so that the highest value reaches 255, and a zero mask gives 0.
uint8_t DibFieldValue(uint32_t value, uint32_t mask) {
    const int bits = DibMaskBits(mask);
    if (bits == 0) return 0;
    const uint32_t field = (value & mask) >> DibMaskShift(mask);
    if (bits >= 8) return uint8_t(field >> (bits - 8));
    // Half the divisor is added to round to nearest: a 5-bit 16 gives (16 * 255 + 15) / 31 = 132,
    // which DibPackField turns back into 16.
    return uint8_t((field * 255 + ((1u << bits) - 1) / 2) / ((1u << bits) - 1));
}

// All checks come before the allocation. The context, the section handle and the offset are
// ignored, so the bits are always memory owned by the bitmap.
HBITMAP CreateDIBSection(HDC, const BITMAPINFO* info, uint32_t usage, void** bits, void*, uint32_t) {
    if (!info || usage != DIB_RGB_COLORS) throw EInvalidArgument("CreateDIBSection needs RGB colour information");
    const BITMAPINFOHEADER& h = info->bmiHeader;
    if (h.biSize < sizeof(BITMAPINFOHEADER) || h.biSize > kLongestInfoHeader)
        throw EInvalidArgument("Unsupported DIB header size " + std::to_string(h.biSize));
    const int bitCount = h.biBitCount;
    if (!GdiDibDepth(bitCount)) throw EInvalidArgument("Unsupported DIB depth " + std::to_string(bitCount));
    if (h.biCompression != BI_RGB && !(h.biCompression == BI_BITFIELDS && (bitCount == 16 || bitCount == 32)))
        throw EInvalidArgument("Unsupported DIB compression " + std::to_string(h.biCompression));
    const int64_t width = h.biWidth;
    // A negative height means the top row comes first. It is negated in 64 bits because the lowest
    // 32-bit value has no positive counterpart.
    const int64_t height = h.biHeight < 0 ? -int64_t(h.biHeight) : int64_t(h.biHeight);
    GdiCheckBitmapSize(width, height);
    const int64_t stride = DibStride(width, bitCount);
    if (stride * height > MaxDibSectionBytes) throw EInvalidArgument("DIB too large");

    auto bitmap = NewGdiBitmap(int(width), int(height), false, true);
    bitmap->Dib = true;
    bitmap->BitCount = bitCount;
    bitmap->Compression = h.biCompression;
    bitmap->TopDown = h.biHeight < 0;
    bitmap->Stride = stride;
    // The count is in units of four bytes, rounded up. The bits start as zero, which at 8 bits and
    // below means colour table entry 0.
    bitmap->Bits.assign(size_t((stride * height + 3) / 4), 0);
    if (bitCount <= 8) {
        const size_t maxColors = size_t(1) << bitCount;
        // Zero means a full table, and a larger count is cut to what the depth can address, so no
        // more than that is read from the caller.
        size_t used = h.biClrUsed == 0 ? maxColors : std::min<size_t>(h.biClrUsed, maxColors);
        const auto* table = reinterpret_cast<const RGBQUAD*>(reinterpret_cast<const uint8_t*>(info) + h.biSize);
        bitmap->Colors.assign(table, table + used);
        // Fills the table up to one entry for every index the bits can hold: a 4-bit DIB that
        // brings 10 colours ends with 16.
        bitmap->Colors.resize(maxColors);
    } else if (h.biCompression == BI_BITFIELDS) {
        // These lie right after the plain header, which is also where the longer headers hold
        // them, while the colour table above starts after biSize bytes.
        std::memcpy(bitmap->Masks.data(), info->bmiColors, sizeof bitmap->Masks);
    } else {
        bitmap->Masks = GdiPlainMasks(bitCount);
    }
    // The program writes through this pointer without notice, which is why surfaces are loaded
    // again before use. It is good as long as the bitmap lives.
    if (bits) *bits = bitmap->BitData();
    return Register(bitmap);
}

namespace {

TGdiBitmap& GdiSelectedDib(HDC handle) {
    TGdiDC& dc = LookupDC(handle);
    if (dc.External || !dc.State.Bitmap || !dc.State.Bitmap->Dib) throw EInvalidArgument("No DIB section selected");
    return *dc.State.Bitmap;
}

} // namespace

// Copying stops at the end of the table, so the result may be less than count; a start past the
// end copies nothing.
unsigned GetDIBColorTable(HDC dc, unsigned start, unsigned count, RGBQUAD* colors) {
    TGdiBitmap& bitmap = GdiSelectedDib(dc);
    unsigned n = 0;
    for (; n < count && start + n < bitmap.Colors.size(); ++n) colors[n] = bitmap.Colors[start + n];
    return n;
}

// Only the table changes. The indices in the bits stay, so the new colours reach the surface with
// the next LoadShadow.
unsigned SetDIBColorTable(HDC dc, unsigned start, unsigned count, const RGBQUAD* colors) {
    TGdiBitmap& bitmap = GdiSelectedDib(dc);
    unsigned n = 0;
    for (; n < count && start + n < bitmap.Colors.size(); ++n) bitmap.Colors[start + n] = colors[n];
    return n;
}

} // namespace korvo

namespace korvo {

using namespace gdi;

// ---- Palettes ----

HPALETTE CreatePalette(const LOGPALETTE* log) {
    // Bad input gives a zero handle here, where most creating functions of this unit raise.
    if (!log || log->palVersion != 0x300 || log->palNumEntries == 0) return 0;
    auto palette = std::make_shared<TGdiPalette>();
    palette->Entries.assign(log->palPalEntry, log->palPalEntry + log->palNumEntries);
    return Register(palette);
}

unsigned GetPaletteEntries(HPALETTE handle, unsigned start, unsigned count, PALETTEENTRY* entries) {
    const auto palette = LookupPalette(handle);
    const size_t size = palette->Entries.size();
    // Without a buffer the answer is the size of the palette, whatever start and count are.
    if (!entries) return unsigned(size);
    unsigned n = 0;
    for (; n < count && start + n < size; ++n) entries[n] = palette->Entries[start + n];
    return n;
}

// ---- Reading bitmaps as DIBs ----

namespace {

bool GdiValidMask(uint32_t mask, int bitCount) {
    if (mask == 0 || (bitCount == 16 && mask > 0xFFFF)) return false;
    // Isolates the lowest set bit. Adding it to an unbroken run carries past the run: 0x07E0 +
    // 0x20 = 0x0800 shares no bit with the mask. With a gap, 0x0A + 0x02 = 0x0C still shares 0x08
    // and is refused.
    const uint32_t low = mask & (~mask + 1);
    return ((mask + low) & mask) == 0; // one run of set bits
}

// The colour table of a 4-bit copy of a colour bitmap: the default palette's
// 16 colours.
std::vector<RGBQUAD> GdiFourBitTable() {
    std::vector<RGBQUAD> table;
    for (int i = 0; i < 16; ++i) {
        // The lower half is dark, the upper bright. Bit 0 of the index is red, bit 1 green and bit
        // 2 blue, so 1 is dark red and 9 bright red.
        const uint8_t level = i < 8 ? 0x80 : 0xFF;
        table.push_back(RGBQUAD{uint8_t(i & 4 ? level : 0), uint8_t(i & 2 ? level : 0), uint8_t(i & 1 ? level : 0), 0});
    }
    // The loop gives mid grey for 7 and a second black for 8; the two greys of the palette belong
    // there.
    table[7] = RGBQUAD{0xC0, 0xC0, 0xC0, 0};
    table[8] = RGBQUAD{0x80, 0x80, 0x80, 0};
    return table;
}

// The colour table of an 8-bit copy of a colour bitmap: the logical palette
// selected into the context, or a 6 x 6 x 6 cube and 40 greys.
std::vector<RGBQUAD> GdiEightBitTable(HDC handle) {
    std::vector<RGBQUAD> table;
    if (handle) {
        const TGdiDC& dc = LookupDC(handle);
        // The stock default palette counts as no selection, so the cube is used for it.
        if (dc.State.PaletteHandle && dc.State.PaletteHandle != GetStockObject(DEFAULT_PALETTE)) {
            for (const PALETTEENTRY& e : dc.State.Palette->Entries)
                if (table.size() < 256) table.push_back(RGBQUAD{e.peBlue, e.peGreen, e.peRed, 0});
            // A shorter palette is filled up with black, and a longer one was cut above, because
            // GetDIBits copies the table in its full length.
            table.resize(256);
            return table;
        }
    }
    // Steps of 51 split 0 to 255 into six levels. The 216 colours and the 40 greys make exactly
    // 256.
    for (int r = 0; r < 6; ++r)
        for (int g = 0; g < 6; ++g)
            for (int b = 0; b < 6; ++b) table.push_back(RGBQUAD{uint8_t(b * 51), uint8_t(g * 51), uint8_t(r * 51), 0});
    for (int i = 1; i <= 40; ++i) {
        // Evenly spaced greys strictly between black and white, which the cube already has: the
        // first is 275 / 41 = 6, the last 10220 / 41 = 249. Adding 20 rounds to nearest.
        const uint8_t grey = uint8_t((i * 255 + 20) / 41);
        table.push_back(RGBQUAD{grey, grey, grey, 0});
    }
    return table;
}

} // namespace

// Works in three ways: with biBitCount 0 it only describes the bitmap, without bits it fills in
// the header and colour table, and otherwise it also copies rows. Requests it cannot serve return
// 0, but a handle that is no bitmap raises.
int GetDIBits(HDC dc, HBITMAP handle, unsigned start, unsigned lines, void* bits, BITMAPINFO* info, unsigned usage) {
    if (!info || usage != DIB_RGB_COLORS) return 0;
    BITMAPINFOHEADER& h = info->bmiHeader;
    if (h.biSize < sizeof(BITMAPINFOHEADER) || h.biSize > kLongestInfoHeader) return 0;
    const auto bitmap = LookupBitmap(handle);
    bitmap->LoadShadow();
    const int width = bitmap->Surface.width(), height = bitmap->Surface.height();
    // The three masks follow the plain header (the longer ones hold them
    // there); the colour table follows the whole header.
    uint8_t* const after = reinterpret_cast<uint8_t*>(info) + sizeof(BITMAPINFOHEADER);
    uint8_t* const table = reinterpret_cast<uint8_t*>(info) + h.biSize;
    const int ownBits = bitmap->Monochrome ? 1 : bitmap->BitCount;
    const uint32_t ownCompression = bitmap->Dib ? bitmap->Compression : BI_RGB;

    if (h.biBitCount == 0) {
        if (bits) return 0;
        const uint32_t size = h.biSize;
        // Clears the plain part of the header only. The size is saved before and put back, since
        // it tells the caller's header version.
        h = BITMAPINFOHEADER{};
        h.biSize = size;
        h.biWidth = width;
        h.biHeight = height;
        h.biBitCount = uint16_t(ownBits);
        h.biCompression = ownCompression;
        h.biSizeImage = uint32_t(DibStride(width, ownBits) * height);
        if (ownCompression == BI_BITFIELDS) std::memcpy(after, bitmap->Masks.data(), sizeof bitmap->Masks);
        return height;
    }

    const int bitCount = h.biBitCount;
    if (!GdiDibDepth(bitCount)) return 0;
    if (h.biCompression != BI_RGB && !(h.biCompression == BI_BITFIELDS && (bitCount == 16 || bitCount == 32)))
        return 0;
    // There is no scaling, so the size must match the bitmap; the sign of the height only chooses
    // the row order.
    if (h.biWidth != width || (h.biHeight != height && h.biHeight != -int64_t(height))) return 0;
    std::array<uint32_t, 3> masks = GdiPlainMasks(bitCount);
    if (h.biCompression == BI_BITFIELDS) {
        // The caller's masks choose the output format, so they are read and checked before
        // anything is written.
        std::memcpy(masks.data(), after, sizeof masks);
        for (uint32_t m : masks)
            if (!GdiValidMask(m, bitCount)) return 0;
        // A bit shared by two masks would mix two channels in one pixel.
        if ((masks[0] & masks[1]) || (masks[0] & masks[2]) || (masks[1] & masks[2])) return 0;
    }
    // Its own layout: the same depth, the same masks, its own table.
    const bool own = bitmap->Dib && bitCount == bitmap->BitCount && (bitCount <= 8 || bitCount == 24 || masks == bitmap->Masks);
    std::vector<RGBQUAD> colors;
    if (own && bitCount <= 8) colors = bitmap->Colors;
    else if (bitCount == 1) colors = {RGBQUAD{0, 0, 0, 0}, RGBQUAD{255, 255, 255, 0}};
    else if (bitCount == 4) colors = GdiFourBitTable();
    else if (bitCount == 8) colors = GdiEightBitTable(dc);

    const int64_t stride = DibStride(width, bitCount);
    h.biSizeImage = uint32_t(stride * height);
    h.biClrUsed = 0;
    // The table is written in full, 2, 16 or 256 entries, so the caller must have room for all of
    // them behind the header, even when bits is null.
    if (!colors.empty()) std::memcpy(table, colors.data(), colors.size() * sizeof(RGBQUAD));
    if (h.biCompression == BI_BITFIELDS) std::memcpy(after, masks.data(), sizeof masks);
    if (!bits) return height;
    // Checked first, so that the unsigned subtraction below cannot wrap.
    if (start >= unsigned(height)) return 0;
    const unsigned count = std::min(lines, unsigned(height) - start);
    const bool topDown = h.biHeight < 0;
    const TDibRowLayout layout{bitCount, &colors, masks};
    auto* out = static_cast<uint8_t*>(bits);
    for (unsigned i = 0; i < count; ++i) {
        // start counts stored lines, and bottom-up storage begins with the lowest row: with height
        // 10 and start 2 the first line is row 7, and at most 8 lines are left.
        const int y = topDown ? int(start + i) : height - 1 - int(start + i);
        uint8_t* row = out + stride * int64_t(i);
        if (own) {
            // The stored bytes are copied as they are, so equal colours keep their separate
            // indices and spare bits survive; encoding from the surface would lose both.
            std::memcpy(row, bitmap->DibRow(y), size_t(stride));
            continue;
        }
        // Clears the padding and the bits that EncodeDibRow leaves alone, which would otherwise
        // show what was in the caller's buffer.
        std::memset(row, 0, size_t(stride));
        EncodeDibRow(reinterpret_cast<const uint32_t*>(bitmap->Surface.constScanLine(y)), width, layout, row);
    }
    return int(count);
}

} // namespace korvo

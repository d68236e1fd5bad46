// Placeable Windows metafiles (WMF behind the 22-byte placeable header): the
// header reader and the player.
//
// A record is its size in 16-bit words (a dword), its function (a word) and
// its parameters, words in the order the function names them (coordinates
// y before x, rectangles bottom, right, top, left). Objects take the lowest
// free entry of the object table when they are made. The player maps the
// logical window (the header's box until the records set an origin or an
// extent) onto the rectangle it plays into through the context's world
// transform.
#include <QImage>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <functional>
#include <optional>
#include <vector>

#include "platform/CodePages.h"
#include "platform/Exceptions.h"
#include "platform/gdi/MetafileRecords.h"
#include "platform/gdi/Metafiles.h"

namespace korvo {

using namespace gdi;

namespace {

constexpr uint32_t kPlaceableKey = 0x9AC6CDD7;
constexpr size_t kPlaceableSize = 22, kWmfHeaderSize = 18;
constexpr size_t kLogFont16FaceChars = 32;
// The deepest the records may save the context's state: each save holds a
// copy of it, hundreds of bytes for a record of six.
constexpr size_t kMaxSavedStates = 1024;

// Record functions.
constexpr uint16_t META_EOF = 0x0000, META_SAVEDC = 0x001E, META_REALIZEPALETTE = 0x0035,
                   META_CREATEPALETTE = 0x00F7, META_SETBKMODE = 0x0102, META_SETMAPMODE = 0x0103,
                   META_SETROP2 = 0x0104, META_SETPOLYFILLMODE = 0x0106, META_SETSTRETCHBLTMODE = 0x0107,
                   META_RESTOREDC = 0x0127, META_SELECTOBJECT = 0x012D, META_SETTEXTALIGN = 0x012E,
                   META_DIBCREATEPATTERNBRUSH = 0x0142, META_DELETEOBJECT = 0x01F0,
                   META_CREATEPATTERNBRUSH = 0x01F9, META_SETBKCOLOR = 0x0201, META_SETTEXTCOLOR = 0x0209,
                   META_SETWINDOWORG = 0x020B, META_SETWINDOWEXT = 0x020C, META_OFFSETWINDOWORG = 0x020F,
                   META_LINETO = 0x0213, META_MOVETO = 0x0214, META_CREATEPENINDIRECT = 0x02FA,
                   META_CREATEFONTINDIRECT = 0x02FB, META_CREATEBRUSHINDIRECT = 0x02FC, META_POLYGON = 0x0324,
                   META_POLYLINE = 0x0325, META_EXCLUDECLIPRECT = 0x0415, META_INTERSECTCLIPRECT = 0x0416,
                   META_ELLIPSE = 0x0418, META_RECTANGLE = 0x041B, META_TEXTOUT = 0x0521,
                   META_POLYPOLYGON = 0x0538, META_ROUNDRECT = 0x061C, META_CREATEREGION = 0x06FF,
                   META_DIBBITBLT = 0x0940, META_EXTTEXTOUT = 0x0A32, META_DIBSTRETCHBLT = 0x0B41,
                   META_STRETCHDIB = 0x0F43;

int32_t WrappedSum(int32_t a, int32_t b) {
    return int32_t(uint32_t(a) + uint32_t(b));
}

// The size of a DIB's header and colour table at the start of block; 0 when
// the block holds no header the sections take.
size_t DibInfoSize(std::string_view block) {
    if (block.size() < sizeof(BITMAPINFOHEADER)) return 0;
    BITMAPINFOHEADER h;
    std::memcpy(&h, block.data(), sizeof h);
    if (h.biSize < sizeof(BITMAPINFOHEADER) || h.biSize > block.size()) return 0;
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

class TWmfPlayer {
public:
    TWmfPlayer(HDC dc, std::string_view bytes, const TPlaceableMetaHeader& header)
        : dc_(dc), bytes_(bytes), objects_(header.Objects), free_(header.Objects) {
        for (size_t i = 0; i < free_.size(); ++i)
            free_[i] = uint16_t(i); // sorted: already a heap of the lowest first
        org_ = {header.Bounds.Left, header.Bounds.Top};
        ext_ = {header.Bounds.Right - header.Bounds.Left, header.Bounds.Bottom - header.Bounds.Top};
    }
    ~TWmfPlayer() {
        for (const std::optional<HGDIOBJ>& object : objects_)
            if (object && *object) DeleteObject(*object);
    }
    TWmfPlayer(const TWmfPlayer&) = delete;
    TWmfPlayer& operator=(const TWmfPlayer&) = delete;

    void Play(const TPlaceableMetaHeader& header, const TRect& rect);

private:
    struct TMapping {
        TPoint Org, Ext;
    };

    void Record(uint16_t function, TMetafileRecordReader& in);
    void Map();
    void AddObject(HGDIOBJ object);
    std::vector<TPoint> Points(TMetafileRecordReader& in, size_t count);
    void Text(TMetafileRecordReader& in, bool extended);
    void Dib(uint16_t function, TMetafileRecordReader& in);

    HDC dc_;
    std::string_view bytes_;
    // The object table: nothing in a free entry, 0 for a made object the
    // player does not draw.
    std::vector<std::optional<HGDIOBJ>> objects_;
    // The free entries of the table, a heap of the lowest first.
    std::vector<uint16_t> free_;
    TRect rect_{};
    XFORM base_;
    TPoint org_, ext_;
    // The window of each SaveDC the records made, latest last.
    std::vector<TMapping> saved_;
    int64_t missingDibPixels_ = 0; // of the rows the bitmaps leave out
};

void TWmfPlayer::Map() {
    if (ext_.X == 0 || ext_.Y == 0) return;
    // In doubles: the extents and the rectangle may span the whole int range.
    XFORM map;
    map.eM11 = float((double(rect_.Right) - rect_.Left) / ext_.X);
    map.eM22 = float((double(rect_.Bottom) - rect_.Top) / ext_.Y);
    map.eDx = float(rect_.Left - double(org_.X) * map.eM11);
    map.eDy = float(rect_.Top - double(org_.Y) * map.eM22);
    SetWorldTransform(dc_, base_);
    ModifyWorldTransform(dc_, &map, MWT_LEFTMULTIPLY);
}

void TWmfPlayer::AddObject(HGDIOBJ object) {
    if (free_.empty()) {
        if (object) DeleteObject(object);
        throw EReadError("Metafile object table full");
    }
    std::pop_heap(free_.begin(), free_.end(), std::greater<>());
    objects_[free_.back()] = object;
    free_.pop_back();
}

std::vector<TPoint> TWmfPlayer::Points(TMetafileRecordReader& in, size_t count) {
    if (!in.Has(count * 4)) throw EReadError("Metafile record too short");
    std::vector<TPoint> points(count);
    for (TPoint& p : points) {
        p.X = in.I16();
        p.Y = in.I16();
    }
    return points;
}

void TWmfPlayer::Text(TMetafileRecordReader& in, bool extended) {
    int32_t x = 0, y = 0;
    uint16_t count = 0, options = 0;
    TRect box{};
    if (extended) {
        y = in.I16();
        x = in.I16();
        count = in.U16();
        options = in.U16();
        if (options & (ETO_OPAQUE | ETO_CLIPPED)) {
            box.Left = in.I16();
            box.Top = in.I16();
            box.Right = in.I16();
            box.Bottom = in.I16();
        }
    } else {
        count = in.U16();
    }
    const std::string text = Cp1251ToUtf8(in.Bytes(count));
    if (!extended) {
        in.Skip(count % 2);
        y = in.I16();
        x = in.I16();
    }
    const uint32_t used = options & (ETO_OPAQUE | ETO_CLIPPED);
    ExtTextOut(dc_, x, y, used, used ? &box : nullptr, text);
}

void TWmfPlayer::Dib(uint16_t function, TMetafileRecordReader& in) {
    const uint32_t rop = in.U32();
    if (function == META_STRETCHDIB) {
        if (in.U16() != DIB_RGB_COLORS) return;
    }
    int32_t sh = 0, sw = 0;
    if (function != META_DIBBITBLT) {
        sh = in.I16();
        sw = in.I16();
    }
    const int32_t sy = in.I16(), sx = in.I16();
    int32_t h = in.I16(), w = in.I16();
    const int32_t y = in.I16(), x = in.I16();
    if (function == META_DIBBITBLT) {
        sh = h;
        sw = w;
    }
    // The block: the DIB's header, its colour table and its rows.
    const std::string_view block = in.Rest();
    const size_t infoSize = DibInfoSize(block);
    if (infoSize == 0) return; // a transfer without a bitmap: a pattern fill the player skips
    StretchDibBlock(dc_, TDibTransfer{{x, y}, {w, h}, {sx, sy}, {sw, sh}, rop}, block.substr(0, infoSize),
                    block.substr(infoSize), missingDibPixels_);
}

void TWmfPlayer::Record(uint16_t function, TMetafileRecordReader& in) {
    switch (function) {
    case META_SAVEDC:
        if (saved_.size() >= kMaxSavedStates) throw EReadError("Metafile states saved too deep");
        SaveDC(dc_);
        saved_.push_back({org_, ext_});
        break;
    case META_RESTOREDC: {
        // Only what the records saved: the context's own state stays.
        const int16_t which = in.I16();
        const size_t depth = saved_.size();
        const size_t to = which < 0
                              ? (size_t(-which) <= depth ? depth - size_t(-which) : depth)
                              : (size_t(which) >= 1 && size_t(which) <= depth ? size_t(which) - 1 : depth);
        if (to == depth) break;
        RestoreDC(dc_, -int(depth - to));
        org_ = saved_[to].Org;
        ext_ = saved_[to].Ext;
        saved_.resize(to);
        Map();
        break;
    }
    case META_SETBKMODE:
        SetBkMode(dc_, in.I16());
        break;
    case META_SETROP2:
        SetROP2(dc_, in.I16());
        break;
    case META_SETPOLYFILLMODE:
        SetPolyFillMode(dc_, in.I16());
        break;
    case META_SETSTRETCHBLTMODE:
        SetStretchBltMode(dc_, in.I16());
        break;
    case META_SETTEXTALIGN:
        SetTextAlign(dc_, in.U16());
        break;
    case META_SETBKCOLOR:
        SetBkColor(dc_, in.U32());
        break;
    case META_SETTEXTCOLOR:
        SetTextColor(dc_, in.U32());
        break;
    case META_SETWINDOWORG:
        org_.Y = in.I16();
        org_.X = in.I16();
        Map();
        break;
    case META_SETWINDOWEXT:
        ext_.Y = in.I16();
        ext_.X = in.I16();
        Map();
        break;
    case META_OFFSETWINDOWORG:
        // Offsets add up past the int range in a long file: they wrap.
        org_.Y = WrappedSum(org_.Y, in.I16());
        org_.X = WrappedSum(org_.X, in.I16());
        Map();
        break;
    case META_MOVETO:
    case META_LINETO: {
        const int32_t y = in.I16(), x = in.I16();
        if (function == META_MOVETO)
            MoveToEx(dc_, x, y, nullptr);
        else
            LineTo(dc_, x, y);
        break;
    }
    case META_RECTANGLE:
    case META_ELLIPSE:
    case META_ROUNDRECT: {
        // A rounded rectangle is drawn square-cornered.
        if (function == META_ROUNDRECT) in.Skip(4);
        const int32_t bottom = in.I16(), right = in.I16(), top = in.I16(), left = in.I16();
        if (function == META_ELLIPSE)
            Ellipse(dc_, left, top, right, bottom);
        else
            Rectangle(dc_, left, top, right, bottom);
        break;
    }
    case META_POLYGON:
    case META_POLYLINE: {
        const std::vector<TPoint> points = Points(in, in.U16());
        if (function == META_POLYGON)
            Polygon(dc_, points.data(), int(points.size()));
        else
            Polyline(dc_, points.data(), int(points.size()));
        break;
    }
    case META_POLYPOLYGON: {
        const uint16_t parts = in.U16();
        std::vector<int32_t> counts(parts);
        size_t total = 0;
        for (int32_t& count : counts) {
            count = in.U16();
            total += size_t(count);
        }
        const std::vector<TPoint> points = Points(in, total);
        PolyPolygon(dc_, points.data(), counts.data(), int(parts));
        break;
    }
    case META_INTERSECTCLIPRECT:
    case META_EXCLUDECLIPRECT: {
        const int32_t bottom = in.I16(), right = in.I16(), top = in.I16(), left = in.I16();
        if (function == META_INTERSECTCLIPRECT)
            IntersectClipRect(dc_, left, top, right, bottom);
        else
            ExcludeClipRect(dc_, left, top, right, bottom);
        break;
    }
    case META_TEXTOUT:
        Text(in, false);
        break;
    case META_EXTTEXTOUT:
        Text(in, true);
        break;
    case META_CREATEPENINDIRECT: {
        const uint16_t style = in.U16();
        const int16_t width = in.I16();
        in.Skip(2);
        AddObject(CreatePen(style & 0x0F, width, in.U32()));
        break;
    }
    case META_CREATEBRUSHINDIRECT: {
        const uint16_t style = in.U16();
        const COLORREF color = in.U32();
        AddObject(CreateRecordBrush(style, color, in.U16()));
        break;
    }
    case META_CREATEFONTINDIRECT: {
        LOGFONT font;
        ReadRecordFont(in, false, font);
        const std::string_view face = in.Bytes(std::min(kLogFont16FaceChars, in.Left()));
        font.lfFaceName = Cp1251ToUtf8(face.substr(0, std::min(face.find('\0'), face.size())));
        AddObject(CreateFontIndirect(font));
        break;
    }
    // Objects the player does not draw keep their entries.
    case META_CREATEPALETTE:
    case META_CREATEPATTERNBRUSH:
    case META_DIBCREATEPATTERNBRUSH:
    case META_CREATEREGION:
        AddObject(0);
        break;
    case META_SELECTOBJECT: {
        const uint16_t index = in.U16();
        if (index < objects_.size() && objects_[index].value_or(0)) SelectObject(dc_, *objects_[index]);
        break;
    }
    case META_DELETEOBJECT: {
        const uint16_t index = in.U16();
        if (index >= objects_.size() || !objects_[index]) break;
        if (*objects_[index]) DeleteObject(*objects_[index]);
        objects_[index].reset();
        free_.push_back(index);
        std::push_heap(free_.begin(), free_.end(), std::greater<>());
        break;
    }
    case META_STRETCHDIB:
    case META_DIBSTRETCHBLT:
    case META_DIBBITBLT:
        Dib(function, in);
        break;
    default:
        break; // skipped (META_SETMAPMODE, META_REALIZEPALETTE and the others)
    }
}

void TWmfPlayer::Play(const TPlaceableMetaHeader& header, const TRect& rect) {
    rect_ = rect;
    SetGraphicsMode(dc_, GM_ADVANCED);
    GetWorldTransform(dc_, base_);
    Map();
    size_t at = kPlaceableSize + kWmfHeaderSize;
    while (at + 6 <= header.Bytes) {
        const uint64_t size = uint64_t(LeU32(bytes_, at)) * 2;
        const uint16_t function = LeU16(bytes_, at + 4);
        if (size < 6 || at + size > header.Bytes || function == META_EOF) break;
        TMetafileRecordReader in(bytes_, at + 6, size_t(size) - 6);
        Record(function, in);
        at += size_t(size);
    }
}

} // namespace

bool GetPlaceableMetaFileHeader(std::string_view bytes, TPlaceableMetaHeader& header) {
    if (bytes.size() < kPlaceableSize + kWmfHeaderSize || LeU32(bytes, 0) != kPlaceableKey) return false;
    uint16_t checksum = 0;
    for (size_t at = 0; at < 20; at += 2)
        checksum ^= LeU16(bytes, at);
    const uint16_t inch = LeU16(bytes, 14);
    if (checksum != LeU16(bytes, 20) || inch == 0) return false;
    // The metafile's own header: type 1 or 2, 9 words, its size in words.
    const uint16_t type = LeU16(bytes, kPlaceableSize), words = LeU16(bytes, kPlaceableSize + 2);
    const uint64_t size = uint64_t(LeU32(bytes, kPlaceableSize + 6)) * 2;
    if ((type != 1 && type != 2) || words != 9 || size < kWmfHeaderSize ||
        size > bytes.size() - kPlaceableSize)
        return false;
    header.Bounds = TRect{int16_t(LeU16(bytes, 6)), int16_t(LeU16(bytes, 8)), int16_t(LeU16(bytes, 10)),
                          int16_t(LeU16(bytes, 12))};
    header.Inch = inch;
    header.Bytes = uint32_t(kPlaceableSize + size);
    header.Objects = LeU16(bytes, kPlaceableSize + 10);
    return true;
}

TPoint PlaceableMetaFileSize(const TPlaceableMetaHeader& header, const TPoint& resolution) {
    const auto side = [&header](int32_t from, int32_t to, int dpi) {
        return int32_t(std::lround(std::abs(double(to) - from) * dpi / header.Inch));
    };
    return TPoint{side(header.Bounds.Left, header.Bounds.Right, resolution.X),
                  side(header.Bounds.Top, header.Bounds.Bottom, resolution.Y)};
}

bool PlayPlaceableMetaFile(HDC dc, std::string_view bytes, const TRect& rect) {
    TPlaceableMetaHeader header;
    if (!GetPlaceableMetaFileHeader(bytes, header)) return false;
    const TSavedDC saved(dc);
    TWmfPlayer player(dc, bytes, header);
    player.Play(header, rect);
    return true;
}

QImage MetafileImage(std::string_view bytes, int dpi) {
    TPoint size;
    TEnhMetaHeader emf;
    TPlaceableMetaHeader wmf;
    if (GetEnhMetaFileHeader(bytes, emf))
        size = EnhMetaFileSize(emf, TPoint{dpi, dpi});
    else if (GetPlaceableMetaFileHeader(bytes, wmf))
        size = PlaceableMetaFileSize(wmf, TPoint{dpi, dpi});
    else
        return QImage();
    return PlayedMetafileImage(size, dpi, [bytes](HDC dc, const TRect& whole) {
        try {
            if (!PlayEnhMetaFile(dc, bytes, whole)) PlayPlaceableMetaFile(dc, bytes, whole);
        } catch (const EReadError&) {
            // A record that cannot be read ends the picture there.
        } catch (const EInvalidArgument&) {
            // So does a bitmap the sections refuse.
        }
    });
}

} // namespace korvo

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

#include "platform/Exceptions.h"
#include "platform/gdi/GdiObjects.h"
#include "platform/gdi/GdiPaint.h"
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
                   META_STRETCHDIB = 0x0F43, META_SETVIEWPORTORG = 0x020D, META_SETVIEWPORTEXT = 0x020E,
                   META_OFFSETVIEWPORTORG = 0x0211, META_SCALEWINDOWEXT = 0x0410, META_SCALEVIEWPORTEXT = 0x0412,
                   META_SETPIXEL = 0x041F, META_ARC = 0x0817, META_PIE = 0x081A, META_CHORD = 0x0830,
                   META_PATBLT = 0x061D, META_INVERTREGION = 0x012A, META_PAINTREGION = 0x012B,
                   META_SELECTCLIPREGION = 0x012C, META_FILLREGION = 0x0228, META_FRAMEREGION = 0x0429;

int32_t WrappedSum(int32_t a, int32_t b) {
    return int32_t(uint32_t(a) + uint32_t(b));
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
        int Mode;
    };

    void Record(uint16_t function, TMetafileRecordReader& in);
    void Map();
    void AddObject(HGDIOBJ object);
    std::vector<TPoint> Points(TMetafileRecordReader& in, size_t count);
    void Text(TMetafileRecordReader& in, bool extended);
    void Dib(uint16_t function, TMetafileRecordReader& in);
    HGDIOBJ Object(uint16_t index) const {
        return index < objects_.size() ? objects_[index].value_or(0) : 0;
    }
    HRGN Region(TMetafileRecordReader& in);
    void DrawRegion(uint16_t function, TMetafileRecordReader& in);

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
    int mode_ = MM_ANISOTROPIC; // isotropic keeps the window's proportions; others fill the rectangle
    // The window of each SaveDC the records made, latest last.
    std::vector<TMapping> saved_;
    int64_t missingDibPixels_ = 0; // of the rows the bitmaps leave out
    std::optional<QRegion> clip_;  // the context's own clip, which clip regions stay in
};

// A region object: its header, then scans of a top, a bottom and pairs of
// left and right sides, in logical units. Every count is checked against
// what the record holds.
HRGN TWmfPlayer::Region(TMetafileRecordReader& in) {
    in.Skip(10);
    const uint16_t scans = in.U16();
    in.Skip(2 + 8);
    // Regions of more rectangles than any drawing needs keep their first ones.
    constexpr size_t kMaxRegionRects = 4096;
    size_t rects = 0;
    QRegion area;
    for (uint16_t i = 0; i < scans; ++i) {
        const uint16_t count = in.U16();
        const int16_t top = in.I16(), bottom = in.I16();
        if (!in.Has(size_t(count / 2) * 4 + 2)) throw EReadError("Metafile record too short");
        for (uint16_t k = 0; k < count / 2; ++k) {
            const int16_t left = in.I16(), right = in.I16();
            if (++rects > kMaxRegionRects) continue;
            area += QRect(QPoint(std::min(left, right), std::min(top, bottom)),
                          QPoint(std::max(left, right) - 1, std::max(top, bottom) - 1));
        }
        in.Skip(2);
    }
    const HRGN region = CreateRectRgn(0, 0, 0, 0);
    LookupRegion(region)->Area = area;
    return region;
}

void TWmfPlayer::DrawRegion(uint16_t function, TMetafileRecordReader& in) {
    const HGDIOBJ region = Object(in.U16());
    HGDIOBJ brush = function == META_PAINTREGION ? GetCurrentObject(dc_, OBJ_BRUSH) : 0;
    if (function == META_FILLREGION || function == META_FRAMEREGION) brush = Object(in.U16());
    int32_t height = 1, width = 1;
    if (function == META_FRAMEREGION) {
        height = std::max<int32_t>(in.I16(), 1);
        width = std::max<int32_t>(in.I16(), 1);
    }
    if (!region || LookupObject(region)->Kind != TGdiKind::Region) return;
    QRegion area = LookupRegion(region)->Area;
    if (function == META_FRAMEREGION)
        area = area.subtracted(area.intersected(area.translated(width, 0))
                                   .intersected(area.translated(-width, 0))
                                   .intersected(area.translated(0, height))
                                   .intersected(area.translated(0, -height)));
    for (const QRect& r : area) {
        if (function == META_INVERTREGION)
            PatBlt(dc_, r.left(), r.top(), r.width(), r.height(), DSTINVERT);
        else if (brush && LookupObject(brush)->Kind == TGdiKind::Brush)
            FillRect(dc_, TRect{r.left(), r.top(), r.left() + r.width(), r.top() + r.height()}, brush);
    }
}

void TWmfPlayer::Map() {
    if (ext_.X == 0 || ext_.Y == 0) return;
    // In doubles: the extents and the rectangle may span the whole int range.
    XFORM map;
    double sx = (double(rect_.Right) - rect_.Left) / ext_.X, sy = (double(rect_.Bottom) - rect_.Top) / ext_.Y;
    if (mode_ == MM_ISOTROPIC) {
        const double scale = std::min(std::abs(sx), std::abs(sy));
        sx = std::copysign(scale, sx);
        sy = std::copysign(scale, sy);
    }
    map.eM11 = float(sx);
    map.eM22 = float(sy);
    map.eDx = float(rect_.Left - double(org_.X) * sx);
    map.eDy = float(rect_.Top - double(org_.Y) * sy);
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
    const std::string text = DecodeCharsetText(in.Bytes(count), LookupDC(dc_).State.Font->Log.lfCharSet);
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
        saved_.push_back({org_, ext_, mode_});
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
        mode_ = saved_[to].Mode;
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
    case META_SETMAPMODE:
        mode_ = in.I16();
        Map();
        break;
    case META_SCALEWINDOWEXT: {
        const int16_t yDenom = in.I16(), yNum = in.I16(), xDenom = in.I16(), xNum = in.I16();
        if (xDenom == 0 || yDenom == 0 || xNum == 0 || yNum == 0) break;
        ext_.X = int32_t(std::clamp(int64_t(ext_.X) * xNum / xDenom, int64_t(INT32_MIN), int64_t(INT32_MAX)));
        ext_.Y = int32_t(std::clamp(int64_t(ext_.Y) * yNum / yDenom, int64_t(INT32_MIN), int64_t(INT32_MAX)));
        Map();
        break;
    }
    case META_SETPIXEL: {
        const COLORREF color = in.U32();
        const int32_t y = in.I16(), x = in.I16();
        SetPixel(dc_, x, y, color);
        break;
    }
    case META_PATBLT: {
        const uint32_t rop = in.U32();
        const int32_t h = in.I16(), w = in.I16(), y = in.I16(), x = in.I16();
        PatBlt(dc_, x, y, w, h, rop);
        break;
    }
    case META_ARC:
    case META_PIE:
    case META_CHORD: {
        const int32_t ey = in.I16(), ex = in.I16(), sy = in.I16(), sx = in.I16();
        const int32_t bottom = in.I16(), right = in.I16(), top = in.I16(), left = in.I16();
        using TArcCall = bool (*)(HDC, int, int, int, int, int, int, int, int);
        const TArcCall call = function == META_ARC ? Arc : function == META_PIE ? Pie : Chord;
        call(dc_, left, top, right, bottom, sx, sy, ex, ey);
        break;
    }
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
        int32_t cornerHeight = 0, cornerWidth = 0;
        if (function == META_ROUNDRECT) {
            cornerHeight = in.I16();
            cornerWidth = in.I16();
        }
        const int32_t bottom = in.I16(), right = in.I16(), top = in.I16(), left = in.I16();
        if (function == META_ELLIPSE)
            Ellipse(dc_, left, top, right, bottom);
        else if (function == META_ROUNDRECT)
            RoundRect(dc_, left, top, right, bottom, cornerWidth, cornerHeight);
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
        std::vector<TPoint> points = Points(in, total);
        // Parts of fewer than two points (writers leave empty ones) are left out.
        std::vector<TPoint> kept;
        std::vector<int32_t> keptCounts;
        auto from = points.begin();
        for (const int32_t count : counts) {
            if (count >= 2) {
                kept.insert(kept.end(), from, from + count);
                keptCounts.push_back(count);
            }
            from += count;
        }
        if (!keptCounts.empty()) PolyPolygon(dc_, kept.data(), keptCounts.data(), int(keptCounts.size()));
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
        // The style keeps its end cap and join bits.
        AddObject(CreatePen(style, width, in.U32()));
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
        font.lfFaceName = DecodeCharsetText(face.substr(0, std::min(face.find('\0'), face.size())), font.lfCharSet);
        AddObject(CreateFontIndirect(font));
        break;
    }
    // Objects the player does not draw keep their entries.
    case META_CREATEPALETTE:
        AddObject(0);
        break;
    case META_CREATEPATTERNBRUSH:
        // An old-style bitmap: drawn in the text colour.
        AddObject(CreateSolidBrush(GetTextColor(dc_)));
        break;
    case META_DIBCREATEPATTERNBRUSH: {
        const uint16_t style = in.U16(), usage = in.U16();
        const std::string_view block = in.Rest();
        const size_t infoSize = DibInfoSize(block);
        if (style == BS_PATTERN || infoSize == 0 || usage != DIB_RGB_COLORS) {
            // An old bitmap, or palette indices: drawn in the text colour.
            AddObject(CreateSolidBrush(GetTextColor(dc_)));
            break;
        }
        AddObject(CreateRecordPatternBrush(block.substr(0, infoSize), block.substr(infoSize), missingDibPixels_));
        break;
    }
    case META_CREATEREGION:
        AddObject(Region(in));
        break;
    case META_SELECTCLIPREGION: {
        const HGDIOBJ region = Object(in.U16());
        if (!region) break;
        // The region's logical rectangles through the mapping, inside the clip the play started with.
        const auto logical = LookupRegion(region);
        TGdiDC& dc = LookupDC(dc_);
        QRegion device;
        for (const QRect& r : logical->Area)
            device += GdiSaturatedRect(dc.State.World.mapRect(QRectF(r)));
        dc.State.Clip = clip_ ? device.intersected(*clip_) : device;
        break;
    }
    case META_FILLREGION:
    case META_FRAMEREGION:
    case META_PAINTREGION:
    case META_INVERTREGION:
        DrawRegion(function, in);
        break;
    case META_SELECTOBJECT: {
        // Regions are selected by META_SELECTCLIPREGION only.
        const HGDIOBJ object = Object(in.U16());
        if (object && LookupObject(object)->Kind != TGdiKind::Region) SelectObject(dc_, object);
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
    clip_ = LookupDC(dc_).State.Clip;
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
    uint64_t size = uint64_t(LeU32(bytes, kPlaceableSize + 6)) * 2;
    // Some writers count the placeable header in the size: a size that fits
    // only so ends with the bytes.
    if (size > bytes.size() - kPlaceableSize && size <= bytes.size()) size -= kPlaceableSize;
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

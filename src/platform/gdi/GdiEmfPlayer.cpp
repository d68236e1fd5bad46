// The enhanced metafile player: draws the records of an EMF file onto any
// context, the frame stretched onto a rectangle.
//
// The records' logical coordinates pass through their world transform and
// page space (mapping mode, window, viewport) to the reference device's
// pixels, which the frame places on the context: the player keeps these
// and sets their product as the context's transform. Regions of clip
// records are in the reference device's pixels, those drawn in logical
// units. EMF+ records of dual files ride in comments, which are skipped:
// the EMF records after them draw the same picture, as the format provides.
// Every count a record holds is checked against the record's bytes before
// anything is made of it.
#include <QRegion>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <optional>
#include <utility>
#include <vector>

#include "platform/Exceptions.h"
#include "platform/gdi/GdiObjects.h"
#include "platform/gdi/GdiPaint.h"
#include "platform/gdi/MetafileRecords.h"
#include "platform/gdi/Metafiles.h"

namespace korvo {

using namespace gdi;

namespace {

using TEmfReader = TMetafileRecordReader;

// The deepest the records may save the context's state.
constexpr size_t kMaxEmfSavedStates = 1024;
// The one mode of EMR_MODIFYWORLDTRANSFORM that replaces the world transform outright, where the
// other modes reset or multiply it.
constexpr uint32_t MWT_SET = 4;
// Point types of POLYDRAW.
constexpr uint8_t PT_CLOSEFIGURE = 1, PT_LINETO = 2, PT_BEZIERTO = 4, PT_MOVETO = 6;
// The strips a gradient rectangle is filled with, at most, and the strips of
// one play: past them each rectangle is one strip of its mean colour.
constexpr int kGradientStrips = 256;
// 65536 strips, which is 256 rectangles at the full 256 strips each. The bound keeps a file with a
// great many gradient rectangles from costing 256 fills for each of them.
constexpr int64_t kGradientStripsPerPlay = int64_t(1) << 16;

// What the records set of the context's mapping: their page space and world transform.
struct TEmfMapping {
    // Mapping mode, window and viewport, turned into a transform by ToDevice in Apply.
    TMetafilePage Page;
    // Starts as the identity and takes only finite transforms from the records.
    QTransform World;
};

// Plays one metafile once. Play sets up the placement and walks the records, Record decodes each
// one and hands the larger kinds to the other methods, and these draw on dc_ at once. A record
// that changes the mapping ends in Apply, so drawing methods can pass the record's logical
// coordinates on as they are. The player owns the objects the records create until a record
// deletes or replaces them, or the player is destroyed.
class TEmfPlayer {
public:
    // bytes is only viewed, so the caller's buffer must outlive the player. The table starts with
    // 16 empty slots and grows in Slot.
    TEmfPlayer(HDC dc, std::string_view bytes) : dc_(dc), bytes_(bytes), objects_(16, 0) {}
    ~TEmfPlayer() {
        for (HGDIOBJ object : objects_)
            if (object) DeleteObject(object);
    }
    // A copy would hold the same handles, and both destructors would delete them.
    TEmfPlayer(const TEmfPlayer&) = delete;
    TEmfPlayer& operator=(const TEmfPlayer&) = delete;

    void Play(const TEnhMetaHeader& header, uint32_t headerSize, const TRect& rect);

private:
    void Record(uint32_t type, TEmfReader& in, size_t at, uint32_t size);
    void Apply();
    // Grows the table on demand: index 20 on a table of 16 resizes it to 21, with the new slots
    // empty. The limit of 0xFFFF keeps a damaged index from asking for gigabytes. The returned
    // reference holds only until the next call that grows the table.
    HGDIOBJ& Slot(uint32_t index) {
        if (index >= objects_.size()) {
            if (index > 0xFFFF) throw EReadError("Metafile object index out of range");
            objects_.resize(index + 1, 0);
        }
        return objects_[index];
    }
    // Takes ownership of object and deletes what the slot held, so a file may reuse an index
    // without deleting it first. Passing 0 just empties the slot.
    void SetObject(uint32_t index, HGDIOBJ object) {
        HGDIOBJ& slot = Slot(index);
        if (slot) DeleteObject(slot);
        slot = object;
    }
    // The flag bit tells stock objects from the file's own, and the rest of the index is then the
    // stock object's number. An index that was never filled gives 0, which callers must test
    // before use.
    HGDIOBJ Object(uint32_t index) {
        return (index & kEmfStockObject) ? GetStockObject(int(index & ~kEmfStockObject)) : Slot(index);
    }
    std::vector<TPoint> Points(TEmfReader& in, uint32_t count, bool small);
    void Poly(uint32_t type, TEmfReader& in, bool small);
    void PolyPoly(uint32_t type, TEmfReader& in, bool small);
    void PolyDraw(TEmfReader& in, bool small);
    std::vector<QRect> Region(TEmfReader& in, uint32_t size);
    void ClipRegion(TEmfReader& in);
    void SetClip(const std::optional<QRegion>& area, int mode);
    void DrawRegion(uint32_t type, TEmfReader& in);
    void Text(TEmfReader& in, size_t at, uint32_t size, bool wide);
    std::string_view Block(size_t at, uint32_t size, uint32_t offset, uint32_t length) const;
    void Bitmap(uint32_t type, TEmfReader& in, size_t at, uint32_t size);
    void DibBrush(uint32_t type, TEmfReader& in, size_t at, uint32_t size);
    void ExtPen(TEmfReader& in);
    void Gradient(TEmfReader& in);

    HDC dc_;
    std::string_view bytes_;
    std::vector<HGDIOBJ> objects_;
    std::optional<QRegion> clip_; // the context's own clip, which every clip of the records stays in
    QTransform place_;            // the reference device's pixels to the context's
    QPointF pixelsPerMm_;         // of the reference device
    TEmfMapping mapping_;
    // One entry for each SaveDC the records made and have not yet restored. The two must grow and
    // shrink together, since its size is the number of levels passed to RestoreDC.
    std::vector<TEmfMapping> saved_;
    int64_t missingDibPixels_ = 0; // of the rows the bitmaps leave out
    int64_t gradientStrips_ = 0;   // filled so far
};

void TEmfPlayer::Apply() {
    // Qt applies the left factor first: logical units go through the world transform, then the
    // page space, then the placement on the context. A product that is not finite is dropped, and
    // the context keeps its last usable transform.
    const QTransform world = mapping_.World * mapping_.Page.ToDevice(pixelsPerMm_) * place_;
    if (FiniteTransform(world)) LookupDC(dc_).State.World = world;
}

std::vector<TPoint> TEmfPlayer::Points(TEmfReader& in, uint32_t count, bool small) {
    // Checked before the vector is made, so a count the record cannot back never becomes an
    // allocation. The product is taken in size_t: a 32-bit one would wrap for large counts and
    // pass.
    if (!in.Has(size_t(count) * (small ? 4 : 8))) throw EReadError("Metafile record too short");
    std::vector<TPoint> points(count);
    for (TPoint& p : points) {
        // X and Y are read in separate statements because the reader moves forward with each call,
        // and the order of the calls is the order of the fields.
        p.X = small ? in.I16() : in.I32();
        p.Y = small ? in.I16() : in.I32();
    }
    return points;
}

void TEmfPlayer::Poly(uint32_t type, TEmfReader& in, bool small) {
    // The record's bounding rectangle, which the player has no use for.
    in.Skip(16);
    const uint32_t count = in.U32();
    const std::vector<TPoint> points = Points(in, count, small);
    // A point takes at least 4 bytes of a record whose size is a 32-bit number, so there are fewer
    // than 2^30 points and the count fits an int.
    const int n = int(points.size());
    switch (type) {
    case EMR_POLYGON:
    case EMR_POLYGON16: Polygon(dc_, points.data(), n); break;
    case EMR_POLYBEZIER:
    case EMR_POLYBEZIER16: PolyBezier(dc_, points.data(), n); break;
    case EMR_POLYBEZIERTO:
    case EMR_POLYBEZIERTO16: PolyBezierTo(dc_, points.data(), n); break;
    case EMR_POLYLINETO:
    case EMR_POLYLINETO16: PolylineTo(dc_, points.data(), n); break;
    default: Polyline(dc_, points.data(), n); break;
    }
}

// The record holds the number of parts, the number of points, the length of each part, and then
// the points of the parts one after another.
void TEmfPlayer::PolyPoly(uint32_t type, TEmfReader& in, bool small) {
    in.Skip(16);
    const uint32_t parts = in.U32();
    const uint32_t total = in.U32();
    if (!in.Has(size_t(parts) * 4)) throw EReadError("Metafile record too short");
    std::vector<uint32_t> counts(parts);
    // Summed in 64 bits so that it cannot wrap: counts of 0xFFFFFFFF and 4 would add up to 3 in 32
    // bits and match a total of 3, and the copy below would then run past the points.
    uint64_t sum = 0;
    for (uint32_t& c : counts) sum += (c = in.U32());
    if (sum != total) throw EReadError("Metafile point counts do not add up");
    const std::vector<TPoint> points = Points(in, total, small);
    // Parts of fewer than two points are left out, the others drawn.
    std::vector<TPoint> kept;
    std::vector<uint32_t> keptCounts;
    // The index of the current part's first point, which moves on past dropped parts too. Counts
    // of 3, 1 and 4 keep points 0 to 2 and 4 to 7, and leave keptCounts at 3 and 4.
    size_t at = 0;
    for (const uint32_t c : counts) {
        if (c >= 2) {
            // The range stays inside points because the counts were found to add up to total.
            kept.insert(kept.end(), points.begin() + ptrdiff_t(at), points.begin() + ptrdiff_t(at + c));
            keptCounts.push_back(c);
        }
        at += c;
    }
    if (keptCounts.empty()) return;
    if (type == EMR_POLYPOLYGON || type == EMR_POLYPOLYGON16) {
        // PolyPolygon takes signed counts where PolyPolyline takes unsigned ones. No count exceeds
        // the number of points read, so the conversion loses nothing.
        const std::vector<int32_t> signedCounts(keptCounts.begin(), keptCounts.end());
        PolyPolygon(dc_, kept.data(), signedCounts.data(), int(signedCounts.size()));
    } else {
        PolyPolyline(dc_, kept.data(), keptCounts.data(), uint32_t(keptCounts.size()));
    }
}

// Draws point by point, as each point's type byte says: start a figure, draw a line, or begin a
// curve of three points. Any of them but a failed or unknown one may also close the figure.
void TEmfPlayer::PolyDraw(TEmfReader& in, bool small) {
    in.Skip(16);
    const uint32_t count = in.U32();
    const std::vector<TPoint> points = Points(in, count, small);
    const std::string_view types = in.Bytes(count);
    // A record may begin with a line instead of a move, and its figure then starts at the
    // context's current position.
    TPoint figureStart = LookupDC(dc_).State.Position;
    for (size_t i = 0; i < points.size(); ++i) {
        const auto type = uint8_t(types[i]);
        // The close flag is masked off first, so 3 is handled as PT_LINETO with closing. PT_MOVETO
        // is 6, the bits of a line and a curve together, so the types are compared as whole values
        // and not bit by bit.
        switch (type & ~PT_CLOSEFIGURE) {
        case PT_MOVETO:
            MoveToEx(dc_, points[i].X, points[i].Y, nullptr);
            figureStart = points[i];
            break;
        case PT_LINETO: LineTo(dc_, points[i].X, points[i].Y); break;
        case PT_BEZIERTO:
            // A curve needs this point and the two after it. With 7 points, one starting at index
            // 5 would need index 7, so the record ends there.
            if (i + 2 >= points.size()) return;
            PolyBezierTo(dc_, &points[i], 3);
            // Moves to the curve's last point. The loop's own step then reaches the next figure
            // element.
            i += 2;
            break;
        default: return; // a point of no known type ends the record
        }
        // Read again from types instead of type: after a curve, i stands on its third point, and
        // that point's flag is the one that counts.
        if (uint8_t(types[i]) & PT_CLOSEFIGURE) {
            // An open path has to record a closed figure, so that its ends are joined. Outside a
            // path there is no figure to close, and a line back to the start draws the missing
            // side.
            if (LookupDC(dc_).InPath)
                CloseFigure(dc_);
            else
                LineTo(dc_, figureStart.X, figureStart.Y);
        }
    }
}

// The rectangles of a region's data of size bytes (its header and rectangles).
std::vector<QRect> TEmfPlayer::Region(TEmfReader& in, uint32_t size) {
    // The 8 bytes skipped, the 4 of the count and the 20 skipped after it.
    constexpr uint32_t kRegionHeader = 32;
    if (size < kRegionHeader) throw EReadError("Metafile region too short");
    in.Skip(8);
    const uint32_t count = in.U32();
    in.Skip(20);
    // The count must fit both the size the region declares and the bytes the record still has. A
    // size of 64 leaves room for two rectangles. The subtraction cannot wrap, as size is at least
    // 32 here.
    if (uint64_t(count) * 16 > size - kRegionHeader || !in.Has(size_t(count) * 16))
        throw EReadError("Metafile record too short");
    std::vector<QRect> rects;
    rects.reserve(count);
    for (uint32_t i = 0; i < count; ++i) {
        const int32_t l = in.I32(), t = in.I32(), r = in.I32(), b = in.I32();
        // Corners given in reverse order are swapped. The work is done in doubles, since the width
        // between corners at the two ends of the int range does not fit an int.
        rects.push_back(GdiSaturatedRect(QRectF(QPointF(l, t), QPointF(r, b)).normalized()));
    }
    return rects;
}

// Combines area (the context's device pixels; none: the whole surface)
// with the clip, kept inside the context's own clip.
void TEmfPlayer::SetClip(const std::optional<QRegion>& area, int mode) {
    TGdiDC& dc = LookupDC(dc_);
    const QRegion whole(QRect(QPoint(0, 0), dc.SurfaceSize()));
    // A context without a clip counts as clipped to its whole surface, so that each mode has a
    // region to work on.
    const QRegion current = dc.State.Clip.value_or(whole);
    const QRegion with = area.value_or(whole);
    QRegion result;
    switch (mode) {
    case RGN_AND: result = current.intersected(with); break;
    case RGN_OR: result = current.united(with); break;
    case RGN_XOR: result = current.xored(with); break;
    case RGN_DIFF: result = current.subtracted(with); break;
    case RGN_COPY:
        // Copying no area resets the clip to what the context had when the play began, which may
        // be none. It must not become the whole surface as a region, so the function returns here.
        if (!area) {
            dc.State.Clip = clip_;
            return;
        }
        result = with;
        break;
    default: return;
    }
    // Union, exclusive or and copy can reach beyond the context's own clip, so the result is cut
    // back to it whatever the mode.
    dc.State.Clip = clip_ ? result.intersected(*clip_) : result;
}

void TEmfPlayer::ClipRegion(TEmfReader& in) {
    const uint32_t size = in.U32();
    const auto mode = int(in.U32());
    // A record without region data resets the clip when its mode is RGN_COPY. With another mode
    // there is nothing to combine, and the clip stays.
    if (size == 0) {
        if (mode == RGN_COPY) SetClip(std::nullopt, RGN_COPY);
        return;
    }
    QRegion area;
    // The rectangles are mapped by place_ alone, without the world transform and page space,
    // because they are already in the reference device's pixels. If the context's own transform
    // rotates, each one becomes its bounding box.
    for (const QRect& r : Region(in, size))
        area += GdiSaturatedRect(place_.mapRect(QRectF(r)));
    SetClip(area, mode);
}

// Fill, frame, invert and paint records differ in the fields between the region's size and its
// data: a fill has a brush, a frame has a brush and two side widths, the others have neither. They
// must be read in this order for the region to be found.
void TEmfPlayer::DrawRegion(uint32_t type, TEmfReader& in) {
    in.Skip(16);
    const uint32_t size = in.U32();
    HGDIOBJ brush = 0;
    int32_t frameWidth = 0, frameHeight = 0;
    if (type == EMR_FILLRGN || type == EMR_FRAMERGN) brush = Object(in.U32());
    if (type == EMR_FRAMERGN) {
        // A side of zero or less is drawn one unit wide.
        frameWidth = std::clamp(in.I32(), 1, 1 << 16);
        frameHeight = std::clamp(in.I32(), 1, 1 << 16);
    }
    std::vector<QRect> rects = Region(in, size);
    if (type == EMR_FRAMERGN) {
        // The frame: what the region loses when shrunk by the frame's sides.
        constexpr size_t kMaxFrameRects = 4096;
        // The set operations below get costlier with each rectangle, so only the first 4096 take
        // part in a frame.
        if (rects.size() > kMaxFrameRects) rects.resize(kMaxFrameRects);
        QRegion area;
        for (const QRect& r : rects) area += r;
        // A point is inside the frame only if the region also covers the points one side width to
        // its left and right and one side height above and below. A square of 10 by 10 with sides
        // of 2 and 1 keeps an inner part of 6 by 8, and the frame is the other 52 units.
        const QRegion inner = area.intersected(area.translated(frameWidth, 0))
                                  .intersected(area.translated(-frameWidth, 0))
                                  .intersected(area.translated(0, frameHeight))
                                  .intersected(area.translated(0, -frameHeight));
        const QRegion frame = area.subtracted(inner);
        rects.assign(frame.begin(), frame.end());
    }
    // A paint record names no brush and uses the one selected in the context.
    if (type == EMR_PAINTRGN) brush = GetCurrentObject(dc_, OBJ_BRUSH);
    for (const QRect& r : rects) {
        // The right and bottom edges are exclusive in a TRect, while QRect::right() is the last
        // column inside, so the edges are computed from the width and height.
        const TRect box{r.left(), r.top(), r.left() + r.width(), r.top() + r.height()};
        if (type == EMR_INVERTRGN)
            PatBlt(dc_, box.Left, box.Top, r.width(), r.height(), DSTINVERT);
        else if (brush)
            FillRect(dc_, box, brush);
    }
}

// The characters lie at an offset counted from the start of the record, not from the reader's
// position, which is why at and size are passed along. Wide text is UTF-16, the rest is in the
// charset of the selected font.
void TEmfPlayer::Text(TEmfReader& in, size_t at, uint32_t size, bool wide) {
    in.Skip(16);
    const uint32_t graphicsMode = in.U32();
    in.Skip(8);
    const int32_t x = in.I32(), y = in.I32();
    const uint32_t count = in.U32();
    const uint32_t offset = in.U32();
    const uint32_t options = in.U32();
    // Braces evaluate their elements from left to right, so the four reads follow the order of the
    // fields. Function arguments would give no such promise.
    TRect rect{in.I32(), in.I32(), in.I32(), in.I32()};
    const uint64_t length = uint64_t(count) * (wide ? 2 : 1);
    // Added in 64 bits: an offset near 2^32 plus a small length would wrap in 32 bits and look as
    // if it were inside the record.
    if (uint64_t(offset) + length > size) throw EReadError("Metafile text out of its record");
    const std::string_view chars = bytes_.substr(at + offset, size_t(length));
    std::string text;
    if (wide) {
        // Copied instead of read in place, since the offset may be odd and the characters then not
        // aligned for 16-bit access.
        std::u16string units(count, u'\0');
        std::memcpy(units.data(), chars.data(), chars.size());
        text = QString::fromStdU16String(units).toStdString();
    } else {
        // Uses the font selected at this moment, so a record that selects a font has to be played
        // before the text it belongs to.
        text = DecodeCharsetText(chars, LookupDC(dc_).State.Font->Log.lfCharSet);
    }
    // In the compatible graphics mode glyphs stand upright whatever the page
    // space mirrors: the text is laid out under the mapping's unmirrored
    // scales, its anchor and rectangle where the mapping puts them.
    TGdiDC& dc = LookupDC(dc_);
    const QTransform world = dc.State.World;
    // Only plain scales with a negative factor count, such as a page whose y axis points up. A
    // transform that rotates or shears has entries in m12 or m21 and is left to turn the glyphs as
    // well.
    const bool mirrored = world.m12() == 0 && world.m21() == 0 && (world.m11() < 0 || world.m22() < 0);
    if (graphicsMode != GM_COMPATIBLE || !mirrored) {
        ExtTextOut(dc_, x, y, options & (ETO_OPAQUE | ETO_CLIPPED), &rect, text);
        return;
    }
    // The anchor and the rectangle are taken to device pixels with the mirrored transform, before
    // it is replaced below.
    const QPointF anchor = world.map(QPointF(x, y));
    const QRectF box = world.mapRect(QRectF(QPointF(rect.Left, rect.Top), QPointF(rect.Right, rect.Bottom)));
    const double sx = std::abs(world.m11()), sy = std::abs(world.m22());
    // A scale of zero makes the upright transform impossible to invert, and the text would have no
    // extent.
    if (sx == 0 || sy == 0) return;
    // The shift is chosen so that the text's own point still lands on the anchor. With y' = 100 -
    // 2y and text at y = 10, the anchor is at 80, the scale is 2 and the shift is 60, and 2 * 10 +
    // 60 gives 80 again.
    const QTransform upright(sx, 0, 0, sy, anchor.x() - sx * x, anchor.y() - sy * y);
    // The device rectangle is expressed in the upright units, so that it covers the same pixels.
    // In the same example, a rectangle from 10 to 20 covers pixels 60 to 80 and becomes 0 to 10.
    const QRectF logical = upright.inverted().mapRect(box);
    // Clamped before rounding, because a double outside the int range has no defined conversion.
    const auto whole = [](double v) { return int(std::lround(std::clamp(v, -kGdiFarPixels, kGdiFarPixels))); };
    const TRect uprightRect{whole(logical.left()), whole(logical.top()), whole(logical.right()),
                            whole(logical.bottom())};
    // Set on the context for this one call. It has to be put back on both ways out, or the records
    // after this one would draw unmirrored.
    dc.State.World = upright;
    try {
        ExtTextOut(dc_, x, y, options & (ETO_OPAQUE | ETO_CLIPPED), &uprightRect, text);
    } catch (...) {
        dc.State.World = world;
        throw;
    }
    dc.State.World = world;
}

// A part of a record: offset and length checked against its size.
std::string_view TEmfPlayer::Block(size_t at, uint32_t size, uint32_t offset, uint32_t length) const {
    // substr would silently shorten a block that runs past the end of the data, and would accept
    // one that reaches into the next record. This check refuses both.
    if (uint64_t(offset) + length > size) throw EReadError("Metafile bitmap out of its record");
    return bytes_.substr(at + offset, length);
}

void TEmfPlayer::Bitmap(uint32_t type, TEmfReader& in, size_t at, uint32_t size) {
    in.Skip(16);
    if (type == EMR_STRETCHDIBITS || type == EMR_SETDIBITSTODEVICE) {
        // The source's corner comes before its size here, and the destination's size, if the
        // record has one, comes only after the raster operation.
        const int32_t x = in.I32(), y = in.I32(), sx = in.I32(), sy = in.I32(), sw = in.I32(), sh = in.I32();
        const uint32_t infoOffset = in.U32(), infoSize = in.U32(), bitsOffset = in.U32(), bitsSize = in.U32();
        const uint32_t usage = in.U32();
        uint32_t rop = SRCCOPY;
        // EMR_SETDIBITSTODEVICE has no destination size and is drawn at the size of its source.
        int32_t w = sw, h = sh;
        if (type == EMR_STRETCHDIBITS) {
            rop = in.U32();
            w = in.I32();
            h = in.I32();
        }
        // Bits that are palette indices, or a header too short to describe a bitmap, make the
        // record draw nothing, and the play goes on. Offsets outside the record are treated as
        // damage and throw in Block.
        if (usage != DIB_RGB_COLORS || infoSize < sizeof(BITMAPINFOHEADER)) return;
        StretchDibBlock(dc_, TDibTransfer{{x, y}, {w, h}, {sx, sy}, {sw, sh}, rop},
                        Block(at, size, infoOffset, infoSize), Block(at, size, bitsOffset, bitsSize),
                        missingDibPixels_);
        return;
    }
    // BITBLT, STRETCHBLT and ALPHABLEND: the destination, the raster
    // operation (the blend), the source's corner, transform, background and
    // DIB, and its size (BITBLT: the destination's).
    const int32_t x = in.I32(), y = in.I32(), w = in.I32(), h = in.I32();
    // In EMR_ALPHABLEND the same field holds the blend, and is taken apart further down.
    const uint32_t rop = in.U32();
    const int32_t sx = in.I32(), sy = in.I32();
    in.Skip(24 + 4);
    const uint32_t usage = in.U32();
    const uint32_t infoOffset = in.U32(), infoSize = in.U32(), bitsOffset = in.U32(), bitsSize = in.U32();
    int32_t sw = w, sh = h;
    if (type != EMR_BITBLT) {
        sw = in.I32();
        sh = in.I32();
    }
    if (infoSize == 0) {
        // No source: the brush alone.
        if (type != EMR_ALPHABLEND) PatBlt(dc_, x, y, w, h, rop);
        return;
    }
    if (usage != DIB_RGB_COLORS || infoSize < sizeof(BITMAPINFOHEADER)) return;
    const std::string_view info = Block(at, size, infoOffset, infoSize), bits = Block(at, size, bitsOffset, bitsSize);
    if (type != EMR_ALPHABLEND) {
        StretchDibBlock(dc_, TDibTransfer{{x, y}, {w, h}, {sx, sy}, {sw, sh}, rop}, info, bits, missingDibPixels_);
        return;
    }
    // AlphaBlend takes its source from a context, so the DIB is made into a bitmap and selected
    // into a temporary one.
    const HBITMAP section = CreateRecordDib(info, bits, missingDibPixels_);
    const HDC source = CreateCompatibleDC(0);
    const HGDIOBJ old = SelectObject(source, section);
    BLENDFUNCTION blend;
    // The blend is packed into the four bytes of the field. For 0x01800000 the constant alpha is
    // 0x80, which is 128, and the alpha format is 1.
    blend.SourceConstantAlpha = uint8_t(rop >> 16);
    blend.AlphaFormat = uint8_t(rop >> 24);
    // A source beyond its bitmap, or without the alpha asked for, draws nothing.
    AlphaBlend(dc_, x, y, w, h, source, sx, sy, sw, sh, blend);
    // The bitmap is taken out of the temporary context before either is deleted, since GDI does
    // not delete a bitmap that is still selected.
    SelectObject(source, old);
    DeleteDC(source);
    DeleteObject(section);
}

// Fills the slot on each way through that does not throw, so a later record that selects this
// index finds a brush even when the pattern cannot be used.
void TEmfPlayer::DibBrush(uint32_t type, TEmfReader& in, size_t at, uint32_t size) {
    const uint32_t index = in.U32();
    const uint32_t usage = in.U32();
    const uint32_t infoOffset = in.U32(), infoSize = in.U32(), bitsOffset = in.U32(), bitsSize = in.U32();
    if (infoSize < sizeof(BITMAPINFOHEADER) || (type == EMR_CREATEDIBPATTERNBRUSHPT && usage != DIB_RGB_COLORS)) {
        // A brush of palette indices is drawn in the text colour.
        SetObject(index, CreateSolidBrush(GetTextColor(dc_)));
        return;
    }
    SetObject(index, CreateRecordPatternBrush(Block(at, size, infoOffset, infoSize),
                                              Block(at, size, bitsOffset, bitsSize), missingDibPixels_));
}

void TEmfPlayer::ExtPen(TEmfReader& in) {
    const uint32_t index = in.U32();
    in.Skip(16); // the bitmap of a pattern pen, drawn in its colour
    const uint32_t style = in.U32(), width = in.U32();
    LOGBRUSH brush;
    brush.lbStyle = in.U32();
    brush.lbColor = in.U32();
    in.Skip(4);
    const uint32_t count = in.U32();
    // The whole declared list must be there, though at most 16 dashes are read. The rest can stay
    // unread, because Play finds the next record by size and not by the reader's position.
    if (!in.Has(size_t(count) * 4)) throw EReadError("Metafile record too short");
    std::vector<uint32_t> dashes(std::min<uint32_t>(count, 16));
    for (uint32_t& d : dashes) d = in.U32();
    // Hatched and patterned pens become solid ones in lbColor. Only a null brush keeps its style,
    // so that the pen stays invisible.
    if (brush.lbStyle != BS_NULL) brush.lbStyle = BS_SOLID;
    SetObject(index, ExtCreatePen(style, width, brush, uint32_t(dashes.size()), dashes.data()));
}

// Gradient rectangles as strips of their colours between the two corners;
// triangles in the mean of their corners' colours.
void TEmfPlayer::Gradient(TEmfReader& in) {
    in.Skip(16);
    const uint32_t vertices = in.U32(), parts = in.U32(), mode = in.U32();
    // 16 bytes a vertex: two coordinates of 4 bytes and four colour channels of 2.
    if (!in.Has(size_t(vertices) * 16)) throw EReadError("Metafile record too short");
    struct TVertex {
        int32_t X, Y;
        double R, G, B;
    };
    std::vector<TVertex> vertex(vertices);
    for (TVertex& v : vertex) {
        v.X = in.I32();
        v.Y = in.I32();
        // The channels have 16 bits, with the colour in the high byte: 0x8000 becomes 128 and
        // 0xFF00 becomes 255. The fraction is kept for the blending between corners.
        v.R = in.U16() / 256.0;
        v.G = in.U16() / 256.0;
        v.B = in.U16() / 256.0;
        // The alpha channel, which the fills do not use.
        in.Skip(2);
    }
    // Clamped before the cast, since a double outside 0 to 255 has no defined conversion to a
    // byte.
    const auto color = [](double r, double g, double b) {
        return RGB(uint8_t(std::clamp(r, 0.0, 255.0)), uint8_t(std::clamp(g, 0.0, 255.0)),
                   uint8_t(std::clamp(b, 0.0, 255.0)));
    };
    const auto fill = [this](const TRect& box, COLORREF c) {
        const HBRUSH brush = CreateSolidBrush(c);
        FillRect(dc_, box, brush);
        DeleteObject(brush);
    };
    // A triangle names three vertices, hence 12 bytes, and a rectangle two opposite corners, hence
    // 8.
    const bool triangles = mode == 2;
    if (!in.Has(size_t(parts) * (triangles ? 12 : 8))) throw EReadError("Metafile record too short");
    for (uint32_t p = 0; p < parts; ++p) {
        if (triangles) {
            const uint32_t a = in.U32(), b = in.U32(), c = in.U32();
            // Tested after all three indices are read, so that skipping a bad triangle leaves the
            // reader at the next one.
            if (a >= vertices || b >= vertices || c >= vertices) continue;
            const TVertex &va = vertex[a], &vb = vertex[b], &vc = vertex[c];
            const HBRUSH brush = CreateSolidBrush(color((va.R + vb.R + vc.R) / 3, (va.G + vb.G + vc.G) / 3,
                                                        (va.B + vb.B + vc.B) / 3));
            // The null pen keeps Polygon from adding an outline in the current pen. Both old
            // objects go back before the brush is deleted, as it must not be selected then.
            const HGDIOBJ oldBrush = SelectObject(dc_, brush);
            const HGDIOBJ oldPen = SelectObject(dc_, GetStockObject(NULL_PEN));
            const TPoint corners[] = {{va.X, va.Y}, {vb.X, vb.Y}, {vc.X, vc.Y}};
            Polygon(dc_, corners, 3);
            SelectObject(dc_, oldPen);
            SelectObject(dc_, oldBrush);
            DeleteObject(brush);
            continue;
        }
        const uint32_t a = in.U32(), b = in.U32();
        if (a >= vertices || b >= vertices) continue;
        const TVertex &from = vertex[a], &to = vertex[b];
        const bool vertical = mode == 1;
        // Held in 64 bits because the distance between two 32-bit coordinates can need 33. lo may
        // be the larger one: the strips then run backwards, and each still gets the colour of its
        // place.
        const int64_t lo = vertical ? from.Y : from.X, hi = vertical ? to.Y : to.X;
        // One strip for each logical unit of length, from 1 to 256. A rectangle of 40 units gets
        // 40 strips, and one of 1000 gets 256.
        int strips = int(std::clamp<int64_t>(std::abs(hi - lo), 1, kGradientStrips));
        // A rectangle that would go over the play's budget falls back to a single strip, so it is
        // still drawn.
        if (gradientStrips_ + strips > kGradientStripsPerPlay) strips = 1;
        gradientStrips_ += strips;
        for (int s = 0; s < strips; ++s) {
            // Runs from 0 to 1, so the first strip has exactly the first corner's colour and the
            // last strip the second's. A lone strip takes the middle, which also avoids dividing
            // by zero.
            const double t = strips == 1 ? 0.5 : double(s) / (strips - 1);
            // One strip's end and the next one's start come from the same formula, so rounding
            // leaves no gap or overlap. For 0 to 1000 in 256 strips the first edges are 0, 3 and
            // 7, and the last is 1000.
            const auto edge = [&](int k) { return int32_t(lo + (hi - lo) * k / strips); };
            const TRect box = vertical ? TRect{from.X, edge(s), to.X, edge(s + 1)}
                                       : TRect{edge(s), from.Y, edge(s + 1), to.Y};
            fill(box, color(from.R + (to.R - from.R) * t, from.G + (to.G - from.G) * t, from.B + (to.B - from.B) * t));
        }
    }
}

// Decodes one record and carries it out. The reader starts after the 8 bytes of type and size,
// while at and size describe the whole record, for the kinds that hold offsets from its start.
// What a case leaves unread does no harm, as Play steps on by size.
void TEmfPlayer::Record(uint32_t type, TEmfReader& in, size_t at, uint32_t size) {
    const auto point = [&in] {
        const int32_t x = in.I32();
        return TPoint{x, in.I32()};
    };
    const auto box = [&in] {
        const int32_t l = in.I32(), t = in.I32(), r = in.I32();
        return TRect{l, t, r, in.I32()};
    };
    // The file stores the numbers as 32-bit floats, whose bits are copied unchanged. Their order,
    // four matrix entries and then the shift, is that of QTransform's constructor.
    const auto xform = [&in] {
        float v[6];
        for (float& f : v) {
            const uint32_t bits = in.U32();
            std::memcpy(&f, &bits, 4);
        }
        return QTransform(v[0], v[1], v[2], v[3], v[4], v[5]);
    };
    TMetafilePage& page = mapping_.Page;
    switch (type) {
    case EMR_POLYGON:
    case EMR_POLYLINE:
    case EMR_POLYBEZIER:
    case EMR_POLYBEZIERTO:
    case EMR_POLYLINETO: Poly(type, in, false); break;
    case EMR_POLYGON16:
    case EMR_POLYLINE16:
    case EMR_POLYBEZIER16:
    case EMR_POLYBEZIERTO16:
    case EMR_POLYLINETO16: Poly(type, in, true); break;
    case EMR_POLYPOLYGON:
    case EMR_POLYPOLYLINE: PolyPoly(type, in, false); break;
    case EMR_POLYPOLYGON16:
    case EMR_POLYPOLYLINE16: PolyPoly(type, in, true); break;
    case EMR_POLYDRAW: PolyDraw(in, false); break;
    case EMR_POLYDRAW16: PolyDraw(in, true); break;
    case EMR_MOVETOEX: {
        const TPoint p = point();
        MoveToEx(dc_, p.X, p.Y, nullptr);
        break;
    }
    case EMR_LINETO: {
        const TPoint p = point();
        LineTo(dc_, p.X, p.Y);
        break;
    }
    case EMR_SETPIXELV: {
        const TPoint p = point();
        SetPixel(dc_, p.X, p.Y, in.U32());
        break;
    }
    case EMR_RECTANGLE:
    case EMR_ELLIPSE:
    case EMR_INTERSECTCLIPRECT:
    case EMR_EXCLUDECLIPRECT: {
        const TRect r = box();
        using TBoxCall = void (*)(HDC, const TRect&);
        // These four kinds carry nothing but a rectangle and differ only in the call made with it,
        // which is looked up by type.
        static const std::pair<uint32_t, TBoxCall> kCalls[] = {
            {EMR_RECTANGLE, [](HDC dc, const TRect& b) { Rectangle(dc, b.Left, b.Top, b.Right, b.Bottom); }},
            {EMR_ELLIPSE, [](HDC dc, const TRect& b) { Ellipse(dc, b.Left, b.Top, b.Right, b.Bottom); }},
            {EMR_INTERSECTCLIPRECT, [](HDC dc, const TRect& b) { IntersectClipRect(dc, b.Left, b.Top, b.Right, b.Bottom); }},
            {EMR_EXCLUDECLIPRECT, [](HDC dc, const TRect& b) { ExcludeClipRect(dc, b.Left, b.Top, b.Right, b.Bottom); }}};
        for (const auto& [kind, call] : kCalls)
            if (kind == type) call(dc_, r);
        break;
    }
    case EMR_ROUNDRECT: {
        const TRect r = box();
        const TPoint corner = point();
        RoundRect(dc_, r.Left, r.Top, r.Right, r.Bottom, corner.X, corner.Y);
        break;
    }
    case EMR_ARC:
    case EMR_ARCTO:
    case EMR_CHORD:
    case EMR_PIE: {
        const TRect r = box();
        const TPoint start = point(), end = point();
        using TArcCall = bool (*)(HDC, int, int, int, int, int, int, int, int);
        // The four calls share one signature: the ellipse's box, then the points that set the
        // start and end angles.
        const TArcCall call = type == EMR_ARC ? Arc : type == EMR_ARCTO ? ArcTo : type == EMR_CHORD ? Chord : Pie;
        call(dc_, r.Left, r.Top, r.Right, r.Bottom, start.X, start.Y, end.X, end.Y);
        break;
    }
    case EMR_ANGLEARC: {
        const TPoint centre = point();
        const uint32_t radius = in.U32();
        float angles[2];
        for (float& f : angles) {
            const uint32_t bits = in.U32();
            std::memcpy(&f, &bits, 4);
        }
        AngleArc(dc_, centre.X, centre.Y, radius, angles[0], angles[1]);
        break;
    }
    case EMR_SETARCDIRECTION: SetArcDirection(dc_, int(in.U32())); break;
    case EMR_SETBKMODE: SetBkMode(dc_, int(in.U32())); break;
    case EMR_SETPOLYFILLMODE: SetPolyFillMode(dc_, int(in.U32())); break;
    case EMR_SETROP2: SetROP2(dc_, int(in.U32())); break;
    case EMR_SETSTRETCHBLTMODE: SetStretchBltMode(dc_, int(in.U32())); break;
    case EMR_SETTEXTALIGN: SetTextAlign(dc_, in.U32()); break;
    case EMR_SETTEXTCOLOR: SetTextColor(dc_, in.U32()); break;
    case EMR_SETBKCOLOR: SetBkColor(dc_, in.U32()); break;
    case EMR_SETBRUSHORGEX: {
        const TPoint p = point();
        SetBrushOrgEx(dc_, p.X, p.Y, nullptr);
        break;
    }
    // The page space.
    case EMR_SETMAPMODE: {
        const auto mode = int(in.U32());
        // An unknown mode is ignored and the current one stays.
        if (mode >= MM_TEXT && mode <= MM_ANISOTROPIC) page.Mode = mode;
        Apply();
        break;
    }
    case EMR_SETWINDOWEXTEX:
    case EMR_SETWINDOWORGEX:
    case EMR_SETVIEWPORTEXTEX:
    case EMR_SETVIEWPORTORGEX: {
        const TPoint p = point();
        // Kept in doubles, so that scaling the extents later does not round them.
        const QPointF value(p.X, p.Y);
        // Extents of zero are refused.
        if ((type == EMR_SETWINDOWEXTEX || type == EMR_SETVIEWPORTEXTEX) && (p.X == 0 || p.Y == 0)) break;
        (type == EMR_SETWINDOWEXTEX     ? page.WindowExt
         : type == EMR_SETWINDOWORGEX   ? page.WindowOrg
         : type == EMR_SETVIEWPORTEXTEX ? page.ViewportExt
                                        : page.ViewportOrg) = value;
        Apply();
        break;
    }
    case EMR_SCALEVIEWPORTEXTEX:
    case EMR_SCALEWINDOWEXTEX: {
        const int32_t xNum = in.I32(), xDenom = in.I32(), yNum = in.I32(), yDenom = in.I32();
        // A numerator of zero would make an extent zero, which the records above refuse as well,
        // and a denominator of zero cannot be divided by.
        if (xNum == 0 || xDenom == 0 || yNum == 0 || yDenom == 0) break;
        QPointF& ext = type == EMR_SCALEWINDOWEXTEX ? page.WindowExt : page.ViewportExt;
        // Multiplies before dividing, and keeps the fraction: an extent of 10 scaled by 1/3 stays
        // 3.33 and is not cut to 3.
        ext = QPointF(ext.x() * xNum / xDenom, ext.y() * yNum / yDenom);
        Apply();
        break;
    }
    case EMR_SETWORLDTRANSFORM: {
        const QTransform t = xform();
        if (FiniteTransform(t)) mapping_.World = t;
        Apply();
        break;
    }
    case EMR_MODIFYWORLDTRANSFORM: {
        const QTransform t = xform();
        const uint32_t mode = in.U32();
        if (!FiniteTransform(t)) break;
        // A left multiplication applies the record's transform before the current one, a right one
        // after it. If the current transform doubles and the record moves by 10, x = 1 becomes 22
        // on the left and 12 on the right.
        if (mode == MWT_IDENTITY)
            mapping_.World = QTransform();
        else if (mode == MWT_LEFTMULTIPLY)
            mapping_.World = t * mapping_.World;
        else if (mode == MWT_RIGHTMULTIPLY)
            mapping_.World = mapping_.World * t;
        else if (mode == MWT_SET)
            mapping_.World = t;
        Apply();
        break;
    }
    case EMR_SAVEDC:
        // Bounds the memory that a file made of nothing but saves can take.
        if (saved_.size() >= kMaxEmfSavedStates) throw EReadError("Metafile states saved too deep");
        SaveDC(dc_);
        saved_.push_back(mapping_);
        break;
    case EMR_RESTOREDC: {
        // Only what the records saved: the context's own state stays.
        const int32_t which = in.I32();
        const size_t depth = saved_.size();
        // A negative number counts back from the latest save, a positive one names a save from the
        // first on, and to becomes the index of the mapping to return to. With three saves, -1
        // gives 2, 1 gives 0, and 0, 4 or -4 give 3, which means nothing to restore. The negation
        // is done in 64 bits, as the smallest int has no positive counterpart.
        const size_t to = which < 0 ? (uint64_t(-int64_t(which)) <= depth ? depth - size_t(-int64_t(which)) : depth)
                                    : (which >= 1 && size_t(which) <= depth ? size_t(which) - 1 : depth);
        if (to == depth) break;
        // Passed as a relative count, because states the caller saved earlier may lie below those
        // of the records and would shift absolute numbers.
        RestoreDC(dc_, -int(depth - to));
        // Copied before the resize, which destroys the entry.
        mapping_ = saved_[to];
        saved_.resize(to);
        Apply();
        break;
    }
    // Objects.
    case EMR_CREATEPEN: {
        const uint32_t index = in.U32();
        const auto style = int(in.U32());
        const int32_t width = in.I32();
        // The pen's width is stored as a point, of which only x counts.
        in.Skip(4);
        SetObject(index, CreatePen(style, width, in.U32()));
        break;
    }
    case EMR_EXTCREATEPEN: ExtPen(in); break;
    case EMR_CREATEBRUSHINDIRECT: {
        const uint32_t index = in.U32();
        const uint32_t style = in.U32();
        const COLORREF color = in.U32();
        SetObject(index, CreateRecordBrush(style, color, in.U32()));
        break;
    }
    case EMR_CREATEMONOBRUSH:
    case EMR_CREATEDIBPATTERNBRUSHPT: DibBrush(type, in, at, size); break;
    case EMR_EXTCREATEFONTINDIRECTW: {
        const uint32_t index = in.U32();
        LOGFONT font;
        ReadRecordFont(in, true, font);
        // The face name has a fixed length in the record and follows the numeric fields, so the
        // font must be read first.
        const std::string_view face = in.Bytes(kLogFontFaceChars * 2);
        std::u16string name(kLogFontFaceChars, u'\0');
        std::memcpy(name.data(), face.data(), face.size());
        // Cuts the name at its first null. If it has none, find returns npos and the minimum keeps
        // all the characters.
        name.resize(std::min(name.find(u'\0'), name.size()));
        font.lfFaceName = QString::fromStdU16String(name).toStdString();
        SetObject(index, CreateFontIndirect(font));
        break;
    }
    case EMR_CREATEPALETTE: {
        const uint32_t index = in.U32();
        in.Skip(2);
        const uint16_t count = in.U16();
        if (!in.Has(size_t(count) * 4)) throw EReadError("Metafile record too short");
        // One element for the version and the entry count, then one for each entry. At least one
        // entry is allotted because LOGPALETTE itself declares one, and 32-bit elements give the
        // structure its alignment.
        std::vector<uint32_t> block(1 + std::max<size_t>(count, 1), 0);
        auto* palette = reinterpret_cast<LOGPALETTE*>(block.data());
        palette->palVersion = 0x300;
        palette->palNumEntries = count;
        std::memcpy(palette->palPalEntry, in.Bytes(size_t(count) * 4).data(), size_t(count) * 4);
        SetObject(index, CreatePalette(palette));
        break;
    }
    case EMR_SELECTPALETTE: {
        const HGDIOBJ palette = Object(in.U32());
        if (palette) SelectPalette(dc_, palette, false);
        break;
    }
    case EMR_SELECTOBJECT: {
        const HGDIOBJ object = Object(in.U32());
        // An index that holds no object leaves the current selection alone.
        if (object) SelectObject(dc_, object);
        break;
    }
    case EMR_DELETEOBJECT: {
        const uint32_t index = in.U32();
        // Stock objects do not belong to the file, so a request to delete one is passed over.
        if (!(index & kEmfStockObject)) SetObject(index, 0);
        break;
    }
    // Paths.
    case EMR_BEGINPATH: BeginPath(dc_); break;
    case EMR_ENDPATH: EndPath(dc_); break;
    case EMR_ABORTPATH: AbortPath(dc_); break;
    case EMR_CLOSEFIGURE: CloseFigure(dc_); break;
    case EMR_FILLPATH: FillPath(dc_); break;
    case EMR_STROKEPATH: StrokePath(dc_); break;
    case EMR_STROKEANDFILLPATH: StrokeAndFillPath(dc_); break;
    case EMR_FLATTENPATH: FlattenPath(dc_); break;
    case EMR_WIDENPATH: WidenPath(dc_); break;
    case EMR_SELECTCLIPPATH: {
        const auto mode = int(in.U32());
        if (mode < RGN_AND || mode > RGN_COPY) break;
        SelectClipPath(dc_, mode);
        // SelectClipPath knows nothing of the clip the context came with, and a copy or union may
        // reach beyond it. Intersecting afterwards cuts it back.
        if (clip_) SetClip(*clip_, RGN_AND);
        break;
    }
    // Clipping and regions.
    case EMR_EXTSELECTCLIPRGN: ClipRegion(in); break;
    case EMR_OFFSETCLIPRGN: {
        const TPoint p = point();
        TGdiDC& dc = LookupDC(dc_);
        // Without a clip there is no edge to move.
        if (!dc.State.Clip) break;
        // Logical units, moved as the page space moves them.
        const QPointF shift = dc.State.World.map(QPointF(p.X, p.Y)) - dc.State.World.map(QPointF(0, 0));
        const QPoint whole = GdiSaturatedRect(QRectF(shift, QSizeF(0, 0))).topLeft();
        dc.State.Clip = dc.State.Clip->translated(whole);
        // The moved clip may have left the context's own clip, and must not open up what that one
        // hides.
        if (clip_) dc.State.Clip = dc.State.Clip->intersected(*clip_);
        break;
    }
    case EMR_FILLRGN:
    case EMR_FRAMERGN:
    case EMR_INVERTRGN:
    case EMR_PAINTRGN: DrawRegion(type, in); break;
    // Text and bitmaps.
    case EMR_EXTTEXTOUTW:
    case EMR_EXTTEXTOUTA: Text(in, at, size, type == EMR_EXTTEXTOUTW); break;
    case EMR_BITBLT:
    case EMR_STRETCHBLT:
    case EMR_ALPHABLEND:
    case EMR_STRETCHDIBITS:
    case EMR_SETDIBITSTODEVICE: Bitmap(type, in, at, size); break;
    case EMR_GRADIENTFILL: Gradient(in); break;
    default: break; // comments (EMF+ among them) and records that draw nothing here
    }
}

// Works out the placement, walks the records up to the end record or the first malformed one, and
// undoes what the records left open. rect is in the context's logical units, and the frame is in
// 0.01 mm.
void TEmfPlayer::Play(const TEnhMetaHeader& header, uint32_t headerSize, const TRect& rect) {
    // The reference device's size in 0.01 mm (finer when the header has it in micrometres).
    double frameX = header.DeviceMillimetres.X * 100.0, frameY = header.DeviceMillimetres.Y * 100.0;
    // A header of this size also holds the device's size in micrometres, at 100 and 104. They
    // replace the millimetres only if both are positive; 320000 micrometres become 32000 units of
    // 0.01 mm.
    if (headerSize >= kEmfHeaderSize) {
        const auto micrometresX = int32_t(LeU32(bytes_, 100)), micrometresY = int32_t(LeU32(bytes_, 104));
        if (micrometresX > 0 && micrometresY > 0) {
            frameX = micrometresX / 10.0;
            frameY = micrometresY / 10.0;
        }
    }
    // In doubles: the frame and the rectangle may span the whole int range.
    const double frameWidth = double(header.Frame.Right) - header.Frame.Left;
    const double frameHeight = double(header.Frame.Bottom) - header.Frame.Top;
    // Each of these values is a divisor below or leads to one, so a header with such a size draws
    // nothing.
    if (header.DevicePixels.X <= 0 || header.DevicePixels.Y <= 0 || frameWidth == 0 || frameHeight == 0 ||
        frameX <= 0 || frameY <= 0)
        return;
    const double rectWidth = double(rect.Right) - rect.Left, rectHeight = double(rect.Bottom) - rect.Top;
    // The length of one reference pixel in 0.01 mm. A device 320 mm wide with 1280 pixels gives
    // 25, and so 4 pixels per mm.
    const double perPixelX = frameX / header.DevicePixels.X, perPixelY = frameY / header.DevicePixels.Y;
    pixelsPerMm_ = QPointF(100 / perPixelX, 100 / perPixelY);
    // Takes a reference pixel to the rectangle by way of the frame. With 25 units a pixel, a frame
    // 10000 wide starting at 1000 and a rectangle 200 wide, the scale is 0.5 and the shift is
    // rect.Left - 20. Pixel 40, the frame's left edge, then lands on rect.Left.
    const QTransform place(perPixelX * rectWidth / frameWidth, 0, 0, perPixelY * rectHeight / frameHeight,
                           rect.Left - header.Frame.Left * rectWidth / frameWidth,
                           rect.Top - header.Frame.Top * rectHeight / frameHeight);

    // Taken before the graphics mode, transform and clip are touched. The RestoreDC calls below
    // undo only the states the records saved, and must run while this one is still in place.
    const TSavedDC saved(dc_);
    TGdiDC& dc = LookupDC(dc_);
    clip_ = dc.State.Clip;
    SetGraphicsMode(dc_, GM_ADVANCED);
    // The caller's transform comes last, so the rectangle is placed as anything else the caller
    // draws. It must be read before Apply overwrites it.
    place_ = place * dc.State.World;
    // Records may draw before they set any mapping, so the default one is put in force now.
    Apply();
    size_t at = headerSize;
    try {
        while (at + 8 <= header.Bytes) {
            const uint32_t type = LeU32(bytes_, at);
            const uint32_t size = LeU32(bytes_, at + 4);
            // A size below 8 could not even hold the record's own type and size, and a size of 0
            // would keep the loop on the same spot for ever. A malformed record ends the play
            // quietly, and what was drawn before it stays.
            if (size < 8 || size % 4 != 0 || at + size > header.Bytes) break;
            if (type == EMR_EOF) break;
            // Covers only the record's own data, so that Has measures a count against this record
            // and not the rest of the file.
            TEmfReader in(bytes_, at + 8, size - 8);
            Record(type, in, at, size);
            at += size;
        }
    } catch (...) {
        // The states the records saved go with the play.
        if (!saved_.empty()) RestoreDC(dc_, -int(saved_.size()));
        // A path the records began but did not end would otherwise collect what the caller draws
        // next.
        AbortPath(dc_);
        throw;
    }
    // A file may end with saves it never restored. One call goes back to the state before the
    // first of them.
    if (!saved_.empty()) RestoreDC(dc_, -int(saved_.size()));
    AbortPath(dc_);
}

} // namespace

// Returns false only if the header cannot be read. A play that draws nothing or stops at a
// malformed record still returns true, and a record whose contents do not fit it throws
// EReadError.
bool PlayEnhMetaFile(HDC dc, std::string_view bytes, const TRect& rect) {
    TEnhMetaHeader header;
    if (!GetEnhMetaFileHeader(bytes, header)) return false;
    TEmfPlayer player(dc, bytes);
    // The number at 4 is the size of the header record, so it is also where the next record
    // starts.
    player.Play(header, LeU32(bytes, 4), rect);
    return true;
}

} // namespace korvo

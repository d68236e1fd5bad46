// Enhanced metafiles: the metafile context that records what it draws as EMF
// records, the header reader and the player; and the screen's context.
//
// Records are written in device pixels of the metafile context, with no
// mapping mode or world transform of their own. Before every drawing record
// the context's pen, brush, font, colours, modes and clip region are
// compared with what the records have selected so far, and what differs is
// recorded first: pens, brushes and fonts each take two object slots in
// turn (the new one is made and selected before the old one is deleted).
// Numbers are little-endian; every record is a multiple of 4 bytes.
#include <QCoreApplication>
#include <QFontMetrics>
#include <QGuiApplication>
#include <QScreen>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <optional>
#include <tuple>

#include "platform/Exceptions.h"
#include "platform/gdi/GdiObjects.h"
#include "platform/gdi/GdiPaint.h"
#include "platform/gdi/MetafileRecords.h"
#include "platform/gdi/Metafiles.h"

namespace korvo {

namespace gdi {

namespace {

constexpr uint32_t kEmfSignature = 0x464D4520; // " EMF"
// Object slots: pens 1 and 2, brushes 3 and 4, fonts 5 and 6, a fill's brush 7.
constexpr uint32_t kEmfPenSlot = 1, kEmfBrushSlot = 3, kEmfFontSlot = 5, kEmfFillSlot = 7, kEmfSlots = 8;

// Builds one record in a byte string: the constructor writes the type and a zero size, the caller
// appends the fields in file order, and Finish pads the bytes and fills in the size. Fields have
// no names here, so the order of the calls is the layout of the record.
class TEmfRecord {
public:
    explicit TEmfRecord(uint32_t type) {
        U32(type);
        // Holds the place of the size at byte 4, which is known only when Finish runs.
        U32(0);
    }
    void U32(uint32_t v) { bytes_.append(reinterpret_cast<const char*>(&v), 4); }
    void I32(int32_t v) { U32(uint32_t(v)); }
    void F32(float v) {
        uint32_t bits;
        std::memcpy(&bits, &v, 4);
        U32(bits);
    }
    // QRect's right and bottom are the last pixels inside, which is what a record's bounds field
    // holds. A rectangle at 10, 20 of 5 x 5 pixels is written as 10, 20, 14, 24.
    void Rect(const QRect& r) {
        I32(r.left());
        I32(r.top());
        I32(r.right());
        I32(r.bottom());
    }
    void Append(const void* data, size_t size) { bytes_.append(static_cast<const char*>(data), size); }
    size_t Size() const { return bytes_.size(); }
    // Rounds the length up to a multiple of 4 with zeros, so 77 bytes become 80, and writes that
    // length over the placeholder; it counts the type and size fields too. The bytes are moved
    // out, so a record can be finished only once.
    std::string Finish() {
        bytes_.resize((bytes_.size() + 3) / 4 * 4, '\0');
        const auto size = uint32_t(bytes_.size());
        std::memcpy(bytes_.data() + 4, &size, 4);
        return std::move(bytes_);
    }

private:
    std::string bytes_;
};

using TEmfPenKey = std::tuple<int, int, COLORREF>;
using TEmfBrushKey = std::tuple<uint32_t, COLORREF, int>;

// Decides whether a new font record is needed. Fonts that differ only in precision, quality or
// pitch fields count as equal, and the recorded font then stays selected.
bool SameLogFont(const LOGFONT& a, const LOGFONT& b) {
    return a.lfHeight == b.lfHeight && a.lfWidth == b.lfWidth && a.lfEscapement == b.lfEscapement &&
           a.lfOrientation == b.lfOrientation && a.lfWeight == b.lfWeight && a.lfItalic == b.lfItalic &&
           a.lfUnderline == b.lfUnderline && a.lfStrikeOut == b.lfStrikeOut && a.lfCharSet == b.lfCharSet &&
           a.lfFaceName == b.lfFaceName;
}

} // namespace

// Shared by the drawing context and CloseEnhMetaFileDC. Drawing goes to Image and is recorded in
// Records, which holds everything after the header; the header is built at closing because it
// needs the totals. The starting values below are a fresh context's defaults, so a state that
// still has them costs no record.
struct TEmfRecorder {
    QImage Image;
    TPoint Resolution;
    std::string Records;
    // Leaves out the header, which CloseEnhMetaFileDC adds as one more.
    uint32_t Count = 0;
    QRect Bounds; // device pixels drawn on
    // While set, EmfRecording answers false; EmfMute sets and restores it.
    bool Muted = false;
    // What the records have selected and set so far.
    std::optional<TEmfPenKey> Pen;
    // Empty until the first tool sync. An empty value differs from any real key, so the first
    // drawing record is preceded by a brush of its own, and likewise by a pen.
    std::optional<TEmfBrushKey> Brush;
    std::optional<LOGFONT> Font;
    // 0 means that no object has been made yet. It cannot clash with a real slot, since index 0 of
    // the handle table belongs to the metafile itself.
    uint32_t PenSlot = 0, BrushSlot = 0, FontSlot = 0;
    COLORREF TextColor = 0, BkColor = 0xFFFFFF;
    int BkMode = OPAQUE, Rop2 = R2_COPYPEN, FillMode = ALTERNATE;
    uint32_t TextAlign = 0;
    // Empty means no clipping, which is not the same as an empty region, where nothing can be
    // drawn.
    std::optional<QRegion> Clip;

    // Takes the record by non-const reference because Finish empties it. Going through here keeps
    // Count in step with Records.
    void Add(TEmfRecord& record) {
        Records += record.Finish();
        ++Count;
    }
    // An area wholly outside the image intersects to a null rectangle, which leaves the union as
    // it was.
    void Touch(const QRect& area) { Bounds |= area.intersected(Image.rect()); }
};

namespace {

void EmfValueRecord(TEmfRecorder& r, uint32_t type, uint32_t value) {
    TEmfRecord record(type);
    record.U32(value);
    r.Add(record);
}

// A new object in the other slot of its pair, selected, the old one deleted.
template <class Write> uint32_t EmfReplaceObject(TEmfRecorder& r, uint32_t type, uint32_t firstSlot,
                                                 uint32_t current, Write write) {
    // Starts at the first slot and then alternates: for pens, 0 gives 1, 1 gives 2 and 2 gives 1.
    // The slot being filled is therefore free, because its earlier object was deleted at the
    // previous change.
    const uint32_t slot = current == firstSlot ? firstSlot + 1 : firstSlot;
    TEmfRecord create(type);
    create.U32(slot);
    write(create);
    r.Add(create);
    EmfValueRecord(r, EMR_SELECTOBJECT, slot);
    // The old object has to be deselected before it is deleted, so this comes after the selection
    // above. With current at 0 there is nothing to delete.
    if (current) EmfValueRecord(r, EMR_DELETEOBJECT, current);
    return slot;
}

// The layout is that of LOGFONTW: five 32-bit numbers, eight single bytes, then a face name of
// fixed length in UTF-16.
void EmfWriteLogFont(TEmfRecord& record, const LOGFONT& font) {
    record.I32(font.lfHeight);
    record.I32(font.lfWidth);
    record.I32(font.lfEscapement);
    record.I32(font.lfOrientation);
    record.I32(font.lfWeight);
    const uint8_t flags[8] = {font.lfItalic,        font.lfUnderline,      font.lfStrikeOut, font.lfCharSet,
                              font.lfOutPrecision,  font.lfClipPrecision,  font.lfQuality,   font.lfPitchAndFamily};
    record.Append(flags, sizeof flags);
    std::u16string face = QString::fromStdString(font.lfFaceName).toStdU16String();
    // Cuts a long name or fills a short one with zeros, leaving room for the terminator, so the
    // field has the same length for every font.
    face.resize(kLogFontFaceChars - 1);
    face.push_back(u'\0');
    record.Append(face.data(), face.size() * 2);
}

// Writes the region as RGNDATA: a 32-byte header and 16 bytes for each rectangle, so two
// rectangles give a data size of 64. An empty region still writes its header, with a count of 0
// and a box of zeros, and so clips everything away.
void EmfWriteRegion(TEmfRecord& record, const QRegion& region) {
    const auto count = uint32_t(region.rectCount());
    record.U32(32 + count * 16); // cbRgnData
    // Replaces the player's clip region instead of combining with it, so an earlier clip needs no
    // undoing.
    record.U32(RGN_COPY);
    const QRect box = region.boundingRect();
    record.U32(32);
    record.U32(1);
    record.U32(count);
    record.U32(count * 16);
    record.I32(box.left());
    record.I32(box.top());
    // Region rectangles end one past their last pixel, unlike the inclusive bounds written by
    // TEmfRecord::Rect, hence the + 1 here and in the loop.
    record.I32(box.right() + 1);
    record.I32(box.bottom() + 1);
    for (const QRect& r : region) {
        record.I32(r.left());
        record.I32(r.top());
        record.I32(r.right() + 1);
        record.I32(r.bottom() + 1);
    }
}

// Records what of the context's state differs from the records' so far.
void EmfSync(TGdiDC& dc, bool tools, bool font) {
    // The context must have a recorder. The tools flag covers pen, brush, raster operation and
    // fill mode; the font flag covers font, text colour and alignment. Background and clip are
    // compared on every call, since they can matter to any kind of drawing. Each caller asks only
    // for what its record uses, which keeps unused objects out of the file.
    TEmfRecorder& r = *dc.Emf;
    const TGdiDcState& state = dc.State;
    if (tools) {
        // Colours go through ColorToRGB before the comparison, so two values that resolve to the
        // same colour do not cause a new pen.
        const TEmfPenKey pen{state.Pen->Style, state.Pen->Width, ColorToRGB(state.Pen->Color)};
        if (r.Pen != pen) {
            r.PenSlot = EmfReplaceObject(r, EMR_CREATEPEN, kEmfPenSlot, r.PenSlot, [&](TEmfRecord& record) {
                record.U32(uint32_t(std::get<0>(pen)));
                record.I32(std::get<1>(pen));
                // The width is stored as a point of which only x counts, so y is 0.
                record.I32(0);
                record.U32(std::get<2>(pen));
            });
            r.Pen = pen;
        }
        // Pattern brushes are recorded as solid ones of their colour.
        const uint32_t style = state.Brush->Style == BS_PATTERN ? BS_SOLID : state.Brush->Style;
        const TEmfBrushKey brush{style, ColorToRGB(state.Brush->Color), state.Brush->Hatch};
        if (r.Brush != brush) {
            r.BrushSlot = EmfReplaceObject(r, EMR_CREATEBRUSHINDIRECT, kEmfBrushSlot, r.BrushSlot,
                                           [&](TEmfRecord& record) {
                                               record.U32(std::get<0>(brush));
                                               record.U32(std::get<1>(brush));
                                               record.U32(uint32_t(std::get<2>(brush)));
                                           });
            r.Brush = brush;
        }
        // The assignment inside the argument updates the tracked value together with the record;
        // if they parted, a later change would be missed or recorded twice.
        if (r.Rop2 != state.Rop2) EmfValueRecord(r, EMR_SETROP2, uint32_t(r.Rop2 = state.Rop2));
        if (r.FillMode != state.PolyFillMode)
            EmfValueRecord(r, EMR_SETPOLYFILLMODE, uint32_t(r.FillMode = state.PolyFillMode));
    }
    if (font) {
        if (!r.Font || !SameLogFont(*r.Font, state.Font->Log)) {
            r.FontSlot = EmfReplaceObject(r, EMR_EXTCREATEFONTINDIRECTW, kEmfFontSlot, r.FontSlot,
                                          [&](TEmfRecord& record) { EmfWriteLogFont(record, state.Font->Log); });
            r.Font = state.Font->Log;
        }
        if (r.TextColor != ColorToRGB(state.TextColor))
            EmfValueRecord(r, EMR_SETTEXTCOLOR, r.TextColor = ColorToRGB(state.TextColor));
        if (r.TextAlign != state.TextAlign) EmfValueRecord(r, EMR_SETTEXTALIGN, r.TextAlign = state.TextAlign);
    }
    if (r.BkMode != state.BkMode) EmfValueRecord(r, EMR_SETBKMODE, uint32_t(r.BkMode = state.BkMode));
    if (r.BkColor != ColorToRGB(state.BkColor)) EmfValueRecord(r, EMR_SETBKCOLOR, r.BkColor = ColorToRGB(state.BkColor));
    if (r.Clip != state.Clip) {
        TEmfRecord record(EMR_EXTSELECTCLIPRGN);
        if (state.Clip) {
            EmfWriteRegion(record, *state.Clip);
        } else {
            // Region data of size 0 with RGN_COPY takes the player's clipping away again.
            record.U32(0);
            record.U32(RGN_COPY);
        }
        r.Add(record);
        r.Clip = state.Clip;
    }
}

// A device point as whole pixels, clamped to the far range.
QPoint EmfPoint(const QPointF& p) {
    // The clamp comes before the conversion because turning a double outside int's range into an
    // int is undefined; NaN would pass through the clamp, so it becomes 0 first. Halves round away
    // from zero: 2.5 gives 3 and -2.5 gives -3.
    const auto whole = [](double v) {
        return std::isnan(v) ? 0 : int(std::clamp(std::round(v), -kGdiFarPixels, kGdiFarPixels));
    };
    return QPoint(whole(p.x()), whole(p.y()));
}

// Writes the part that the poly records share: bounds, point total and points. With counts, the
// number of figures comes before the total and the size of each figure after it. Two triangles
// give 2, 6, 3, 3 and then twelve coordinates; one triangle without counts gives 3 and six
// coordinates.
void EmfPoints(TEmfRecord& record, const std::vector<QPolygonF>& figures, bool withCounts) {
    QRectF bounds;
    uint32_t total = 0;
    for (const QPolygonF& figure : figures) {
        bounds |= figure.boundingRect();
        total += uint32_t(figure.size());
    }
    record.Rect(GdiSaturatedRect(bounds));
    if (withCounts) record.U32(uint32_t(figures.size()));
    record.U32(total);
    if (withCounts)
        for (const QPolygonF& figure : figures) record.U32(uint32_t(figure.size()));
    for (const QPolygonF& figure : figures)
        for (const QPointF& p : figure) {
            const QPoint q = EmfPoint(p);
            record.I32(q.x());
            record.I32(q.y());
        }
}

// Uses the plain record for a single figure and the poly-poly form, with its counts, for several.
// An empty list adds nothing, so callers may pass either of their lists unchecked.
void EmfPolyRecord(TEmfRecorder& r, const std::vector<QPolygonF>& figures, bool polygons, int penWidth) {
    if (figures.empty()) return;
    const bool one = figures.size() == 1;
    TEmfRecord record(polygons ? (one ? EMR_POLYGON : EMR_POLYPOLYGON) : (one ? EMR_POLYLINE : EMR_POLYPOLYLINE));
    EmfPoints(record, figures, !one);
    r.Add(record);
    QRectF bounds;
    for (const QPolygonF& figure : figures) bounds |= figure.boundingRect();
    // The outline reaches outside the points, so the touched area grows by the pen width and one
    // pixel more on each side. With a pen of 3, points from 10 to 20 touch 6 to 24.
    const double grow = double(penWidth) + 1;
    r.Touch(GdiSaturatedRect(bounds.adjusted(-grow, -grow, grow, grow)));
}

} // namespace

// The EmfRecord functions use the recorder without testing for it or for Muted, so this is the
// test to make before calling them.
bool EmfRecording(TGdiDC& dc) {
    return dc.Emf && !dc.Emf->Muted;
}

// Remembers the earlier value, so mutes can nest: an inner one restores true and only the
// outermost turns recording on again. Without a recorder it does nothing. The pointer does not own
// the recorder, which must outlive this object.
EmfMute::EmfMute(TGdiDC& dc) : recorder_(dc.Emf.get()) {
    if (recorder_) was_ = std::exchange(recorder_->Muted, true);
}

EmfMute::~EmfMute() {
    if (recorder_) recorder_->Muted = was_;
}

// The points are already in device pixels, and closed needs an entry for each figure. Figures both
// closed and to be filled become polygons, the rest polylines; all polygons are recorded before
// all lines, whatever their order in the input.
void EmfRecordFigures(TGdiDC& dc, const std::vector<QPolygonF>& figures, const std::vector<bool>& closed,
                      bool fill) {
    EmfSync(dc, true, false);
    std::vector<QPolygonF> polygons, lines;
    for (size_t i = 0; i < figures.size(); ++i) {
        if (figures[i].isEmpty()) continue;
        if (closed[i] && fill) {
            polygons.push_back(figures[i]);
        } else {
            lines.push_back(figures[i]);
            // A polyline does not join its ends, so the first point is repeated to draw the last
            // side: a triangle of 3 points is written with 4. A figure that already ends where it
            // starts is left alone.
            if (closed[i] && !figures[i].isClosed()) lines.back() << figures[i].front();
        }
    }
    EmfPolyRecord(*dc.Emf, polygons, true, dc.State.Pen->Width);
    EmfPolyRecord(*dc.Emf, lines, false, dc.State.Pen->Width);
}

void EmfRecordBox(TGdiDC& dc, bool ellipse, int left, int top, int right, int bottom) {
    // Corners may come in either order; normalizing makes width and height positive.
    const QRectF logical = QRectF(QPointF(left, top), QPointF(right, bottom)).normalized();
    // A rectangle or ellipse record has sides parallel to the axes. Under rotation or shear the
    // shape is turned into a polygon, mapped and recorded as a figure instead.
    if (dc.State.World.type() > QTransform::TxScale) {
        QPolygonF figure;
        if (ellipse) {
            QPainterPath path;
            path.addEllipse(logical.adjusted(0, 0, -1, -1));
            figure = path.toFillPolygon();
        } else {
            // The right and bottom edges are exclusive, so the outline runs one unit inside them:
            // a box from 0 to 10 has its corners at 0 and 9.
            figure = QPolygonF(logical.adjusted(0, 0, -1, -1));
        }
        EmfRecordFigures(dc, {dc.State.World.map(figure)}, {true}, true);
        return;
    }
    EmfSync(dc, true, false);
    const QRect box = dc.State.World.mapRect(logical).toRect();
    TEmfRecord record(ellipse ? EMR_ELLIPSE : EMR_RECTANGLE);
    record.I32(box.left());
    record.I32(box.top());
    // Left plus width gives the exclusive edge the record wants; QRect::right() would be one less.
    record.I32(box.left() + box.width());
    record.I32(box.top() + box.height());
    dc.Emf->Add(record);
    dc.Emf->Touch(box.adjusted(-dc.State.Pen->Width, -dc.State.Pen->Width, dc.State.Pen->Width, dc.State.Pen->Width));
}

void EmfRecordFill(TGdiDC& dc, const QRectF& logical, COLORREF color) {
    if (dc.State.World.type() > QTransform::TxScale) {
        // Through the pixels it leaves; the caller fills afterwards.
        return;
    }
    // Brings the pen and brush records up to date first, so that the slots reselected at the end
    // are the ones the context uses now.
    EmfSync(dc, true, false);
    TEmfRecorder& r = *dc.Emf;
    TEmfRecord brush(EMR_CREATEBRUSHINDIRECT);
    // The fill's brush has a slot of its own, so the tracked pen and brush objects stay alive
    // while it is in use.
    brush.U32(kEmfFillSlot);
    brush.U32(BS_SOLID);
    brush.U32(ColorToRGB(color));
    brush.U32(0);
    r.Add(brush);
    EmfValueRecord(r, EMR_SELECTOBJECT, kEmfFillSlot);
    EmfValueRecord(r, EMR_SELECTOBJECT, kEmfStockObject | NULL_PEN);
    // A rectangle without a pen fills one pixel less to the right and below.
    const QRect box = dc.State.World.mapRect(logical).toRect();
    TEmfRecord record(EMR_RECTANGLE);
    record.I32(box.left());
    record.I32(box.top());
    // A fill from 0 to 10 is written with 11 as its right edge and so covers pixels 0 to 9.
    record.I32(box.left() + box.width() + 1);
    record.I32(box.top() + box.height() + 1);
    r.Add(record);
    // The recorder still counts its own pen and brush as selected, and EmfSync will not select
    // them again while they are unchanged. They are put back here, or the following shapes would
    // be drawn with the null pen and the fill's brush.
    EmfValueRecord(r, EMR_SELECTOBJECT, r.PenSlot ? r.PenSlot : kEmfStockObject | BLACK_PEN);
    EmfValueRecord(r, EMR_SELECTOBJECT, r.BrushSlot ? r.BrushSlot : kEmfStockObject | WHITE_BRUSH);
    // Deleted only after the brush above has replaced it, which frees the slot for the next fill.
    EmfValueRecord(r, EMR_DELETEOBJECT, kEmfFillSlot);
    r.Touch(box);
}

void EmfRecordText(TGdiDC& dc, int x, int y, std::string_view text) {
    EmfSync(dc, false, true);
    const QString qtext = QString::fromUtf8(text.data(), qsizetype(text.size()));
    const std::u16string chars = qtext.toStdU16String();
    const QFontMetrics metrics(dc.State.Font->Face);
    const QPoint anchor = EmfPoint(dc.State.World.map(QPointF(x, y)));
    const int width = metrics.horizontalAdvance(qtext);
    const int height = metrics.ascent() + metrics.descent();
    // The anchor may be at the left, centre or right of the text and at its top, baseline or
    // bottom, so the bounds reach a full width and height each way. Text of 30 x 10 at 100, 50
    // gives 70, 40 to 130, 60.
    const QRect bounds(anchor.x() - width, anchor.y() - height, 2 * width + 1, 2 * height + 1);

    TEmfRecord record(EMR_EXTTEXTOUTW);
    record.Rect(bounds);
    record.U32(GM_COMPATIBLE);
    record.F32(0);
    record.F32(0);
    // The fields before the characters take 76 bytes, counting the record's type and size. A field
    // added or removed below changes this offset.
    constexpr uint32_t kTextOffset = 76;
    const auto count = uint32_t(chars.size());
    // The advances must start on a multiple of 4. Three characters take 6 bytes, rounded up to 8,
    // so the advances start at 84; the loop after the characters writes the padding.
    const uint32_t dxOffset = kTextOffset + (count * 2 + 3) / 4 * 4;
    record.I32(anchor.x());
    record.I32(anchor.y());
    record.U32(count);
    record.U32(kTextOffset);
    record.U32(0); // options
    record.I32(0);
    record.I32(0);
    record.I32(0);
    record.I32(0);
    record.U32(dxOffset);
    record.Append(chars.data(), chars.size() * 2);
    while (record.Size() < dxOffset) record.Append("\0", 1);
    // One advance for each UTF-16 unit, matching count, so the player spaces the text by the
    // widths measured here and not by those of its own font.
    for (const char16_t c : chars) record.U32(uint32_t(metrics.horizontalAdvance(QChar(c))));
    dc.Emf->Add(record);
    dc.Emf->Touch(bounds);
}

// Copies pixels that are already in the image, so the drawing has to be done before this call. It
// serves for what the other records do not express.
void EmfRecordPixels(TGdiDC& dc, const QRect& area) {
    TEmfRecorder& r = *dc.Emf;
    // Only pixels inside the image can be read; an area wholly outside records nothing.
    const QRect box = area.intersected(r.Image.rect());
    if (box.isEmpty()) return;
    // Pixels use no pen, brush or font, so just background and clip are brought up to date.
    EmfSync(dc, false, false);
    // At 4 bytes a pixel the rows need no padding: 10 x 5 pixels make rows of 40 bytes and 200
    // bytes in all.
    const auto rowBytes = uint32_t(box.width()) * 4;
    const uint32_t bitsSize = rowBytes * uint32_t(box.height());
    TEmfRecord record(EMR_STRETCHDIBITS);
    record.Rect(box);
    record.I32(box.left());
    record.I32(box.top());
    record.I32(0);
    record.I32(0);
    record.I32(box.width());
    record.I32(box.height());
    // The fixed fields end at byte 80, the bitmap header follows with 40 bytes, and the pixels
    // begin at 120.
    constexpr uint32_t kInfoOffset = 80, kInfoSize = 40;
    record.U32(kInfoOffset);
    record.U32(kInfoSize);
    record.U32(kInfoOffset + kInfoSize);
    record.U32(bitsSize);
    record.U32(DIB_RGB_COLORS);
    record.U32(SRCCOPY);
    record.I32(box.width());
    record.I32(box.height());
    BITMAPINFOHEADER info;
    info.biWidth = box.width();
    // A positive height marks the rows as bottom-up, which is why the loop below starts at the
    // lowest row.
    info.biHeight = box.height();
    info.biBitCount = 32;
    info.biSizeImage = bitsSize;
    record.Append(&info, sizeof info);
    // Bottom-up rows.
    for (int y = box.bottom(); y >= box.top(); --y)
        record.Append(reinterpret_cast<const uint32_t*>(r.Image.constScanLine(y)) + box.left(), rowBytes);
    r.Add(record);
    r.Touch(box);
}

} // namespace gdi

using namespace gdi;

// ---- the screen

HDC CreateScreenDC() {
    // A primary screen can be asked for only under a GUI application. With a console application,
    // or none, the cast gives null and the fallbacks apply: 960 pixels at 96 dots per inch are 10
    // inches, the 254 millimetres used below.
    const QScreen* screen = qobject_cast<QGuiApplication*>(QCoreApplication::instance())
                                ? QGuiApplication::primaryScreen()
                                : nullptr;
    auto image = std::make_shared<QImage>(screen ? screen->size() : QSize(960, 960), QImage::Format_RGB32);
    if (image->isNull()) throw EOutOfMemory("Out of memory for the screen's context");
    image->fill(0xFFFFFFFFu);
    // The image lives as long as the context: it is kept by the context's own holder.
    struct TScreenDC : TGdiDC {
        std::shared_ptr<QImage> Image;
    };
    auto screenDC = std::make_shared<TScreenDC>();
    screenDC->Image = image;
    // A plain pointer into the image that the Image field above keeps alive.
    screenDC->External = image.get();
    screenDC->Dpi = screen ? int(std::lround(screen->logicalDotsPerInchX())) : 96;
    screenDC->PhysicalSize = screen ? screen->physicalSize() : QSizeF(254, 254);
    SelectGdiDefaults(*screenDC);
    return Register(screenDC);
}

// ---- the metafile context

namespace {

// Keeps the recorder, and with it the image that External points to, alive as long as the context.
struct TEmfDC : TGdiDC {
    std::shared_ptr<TEmfRecorder> Recorder;
};

// An inch is 2540 hundredths of a millimetre, so 96 pixels at 96 dots per inch give 2540. The
// lower limit of 1 prevents a division by zero.
int32_t EmfHundredthMm(int pixels, int dpi) {
    return int32_t(std::lround(pixels * 2540.0 / std::max(dpi, 1)));
}

} // namespace

HDC CreateEnhMetaFileDC(int width, int height, const TPoint& resolution) {
    // The product is taken in 64 bits, since two large sides could overflow an int before being
    // compared with the limit.
    if (width <= 0 || height <= 0 || int64_t(width) * height > MaxBitmapPixels)
        throw EInvalidArgument("Invalid metafile size " + std::to_string(width) + " x " + std::to_string(height));
    auto recorder = std::make_shared<TEmfRecorder>();
    recorder->Image = QImage(width, height, QImage::Format_RGB32);
    if (recorder->Image.isNull()) throw EOutOfMemory("Out of memory for a metafile");
    recorder->Image.fill(0xFFFFFFFFu);
    // At least 1 each way, because closing divides by both.
    recorder->Resolution = TPoint{std::max(resolution.X, 1), std::max(resolution.Y, 1)};
    auto dc = std::make_shared<TEmfDC>();
    dc->Recorder = recorder;
    dc->Emf = recorder;
    dc->External = &recorder->Image;
    dc->Dpi = recorder->Resolution.X;
    SelectGdiDefaults(*dc);
    return Register(dc);
}

std::string CloseEnhMetaFileDC(HDC handle) {
    TGdiDC& dc = LookupDC(handle);
    if (!dc.Emf) throw EInvalidArgument("Not a metafile context");
    // Takes a share of the recorder before the context is deleted; the reference dc must not be
    // used after that.
    const std::shared_ptr<TEmfRecorder> r = dc.Emf;
    DeleteDC(handle);

    // The end record says there are no palette entries and closes with its own size, 20 bytes,
    // repeated. It is added through the recorder, so the header's totals include it.
    TEmfRecord eof(EMR_EOF);
    eof.U32(0);
    eof.U32(16);
    eof.U32(20);
    r->Add(eof);

    const QSize size = r->Image.size();
    const TPoint res = r->Resolution;
    TEmfRecord header(EMR_HEADER);
    const QRect bounds = r->Bounds.isEmpty() ? QRect(0, 0, 0, 0) : r->Bounds;
    header.I32(bounds.left());
    header.I32(bounds.top());
    // When nothing was drawn the bounds are written as 0, 0, -1, -1, which is empty under
    // inclusive edges.
    header.I32(r->Bounds.isEmpty() ? -1 : bounds.right());
    header.I32(r->Bounds.isEmpty() ? -1 : bounds.bottom());
    header.I32(0);
    header.I32(0);
    header.I32(EmfHundredthMm(size.width(), res.X));
    header.I32(EmfHundredthMm(size.height(), res.Y));
    header.U32(kEmfSignature);
    header.U32(0x10000);
    // kEmfHeaderSize has to equal the length of the header built here, since the file's total is
    // written before Finish measures it.
    const uint32_t total = kEmfHeaderSize + uint32_t(r->Records.size());
    header.U32(total);
    header.U32(r->Count + 1);
    header.U32(kEmfSlots); // handles (16 bits) and the reserved word
    header.U32(0);         // description
    header.U32(0);
    header.U32(0); // palette entries
    // The image itself is given as the reference device, with its millimetres worked out from the
    // resolution. For 960 pixels at 96 dots per inch the frame is 25400, the device 254
    // millimetres and the finer size at the end 254000 micrometres.
    header.I32(size.width());
    header.I32(size.height());
    header.I32(int32_t(std::lround(size.width() * 25.4 / res.X)));
    header.I32(int32_t(std::lround(size.height() * 25.4 / res.Y)));
    header.U32(0); // pixel format
    header.U32(0);
    header.U32(0); // OpenGL
    header.I32(int32_t(std::lround(size.width() * 25400.0 / res.X)));
    header.I32(int32_t(std::lround(size.height() * 25400.0 / res.Y)));
    return header.Finish() + r->Records;
}

// ---- reading

bool GetEnhMetaFileHeader(std::string_view bytes, TEnhMetaHeader& header) {
    // The shortest form of the header, without the later pixel format and micrometre fields. The
    // length is tested first, as the reads at fixed offsets below all lie within it.
    constexpr size_t kMinHeader = 88;
    if (bytes.size() < kMinHeader || LeU32(bytes, 0) != EMR_HEADER || LeU32(bytes, 40) != kEmfSignature) return false;
    const uint32_t headerSize = LeU32(bytes, 4);
    const uint32_t total = LeU32(bytes, 48);
    // The stated sizes must fit inside each other and inside the data; bytes after the metafile
    // are allowed. On failure the caller's header is left untouched.
    if (headerSize < kMinHeader || headerSize > total || total > bytes.size()) return false;
    const auto rect = [&](size_t at) {
        return TRect{int32_t(LeU32(bytes, at)), int32_t(LeU32(bytes, at + 4)), int32_t(LeU32(bytes, at + 8)),
                     int32_t(LeU32(bytes, at + 12))};
    };
    header.Bounds = rect(8);
    header.Frame = rect(24);
    header.Bytes = total;
    header.Records = LeU32(bytes, 52);
    header.DevicePixels = TPoint{int32_t(LeU32(bytes, 72)), int32_t(LeU32(bytes, 76))};
    header.DeviceMillimetres = TPoint{int32_t(LeU32(bytes, 80)), int32_t(LeU32(bytes, 84))};
    return true;
}

TPoint EnhMetaFileSize(const TEnhMetaHeader& header, const TPoint& resolution) {
    // Turns a frame side in hundredths of a millimetre into pixels: 25400 at 96 dots per inch
    // gives 960. The sides are 64-bit so their difference cannot overflow, and a reversed frame
    // gives the same size.
    const auto side = [](int64_t from, int64_t to, int dpi) {
        const double pixels = double(std::abs(to - from)) * dpi / 2540.0;
        return int32_t(std::clamp(std::round(pixels), double(INT32_MIN), double(INT32_MAX)));
    };
    return TPoint{side(header.Frame.Left, header.Frame.Right, resolution.X),
                  side(header.Frame.Top, header.Frame.Bottom, resolution.Y)};
}

QImage EnhMetaFileImage(std::string_view bytes, int dpi) {
    TEnhMetaHeader header;
    // Data without a valid header gives a null image instead of an exception.
    if (!GetEnhMetaFileHeader(bytes, header)) return QImage();
    // The callback holds only a view of the bytes, so the caller's data must stay in place until
    // playing is done.
    return PlayedMetafileImage(EnhMetaFileSize(header, TPoint{dpi, dpi}), dpi,
                               [bytes](HDC dc, const TRect& whole) { PlayEnhMetaFile(dc, bytes, whole); });
}

} // namespace korvo

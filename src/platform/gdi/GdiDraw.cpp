// Drawing on a device context: lines with cosmetic pens (one pixel, the fixed
// dash patterns, the last pixel left out) and wide pens (round caps and
// joins), filled polygons and paths, rectangles, edges, focus rectangles and
// text. Every shape becomes a coverage mask of device pixels first; the mask
// is then mixed into the surface with the pen, brush or text colour.
#include <QFontMetrics>
#include <QPainter>
#include <QPainterPathStroker>
#include <QRawFont>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <optional>
#include <utility>

#include "platform/Exceptions.h"
#include "platform/gdi/GdiPagedDraw.h"
#include "platform/gdi/GdiPaint.h"

namespace korvo::gdi {

namespace {

// Device pixels to paint, over a box of the surface. Pixels set one by one
// are only listed, so that thin lines in a large box neither clear nor walk a
// cell for every pixel of the box; a fill or a mask taken in makes the
// coverage dense, a cell per pixel.
class TGdiCoverage {
public:
    explicit TGdiCoverage(const QRect& box) : box_(box) {}

    const QRect& Box() const { return box_; }
    void Set(int x, int y) {
        if (!box_.contains(x, y)) return;
        if (dense_)
            cells_[Index(x, y)] = 1;
        else
            listed_.push_back(QPoint(x, y));
    }

    // Aliased fill of a path in device coordinates: pixel centres inside.
    void FillPath(const QPainterPath& path) {
        if (box_.isEmpty()) return;
        QImage mask(box_.size(), QImage::Format_ARGB32_Premultiplied);
        mask.fill(0);
        {
            QPainter painter(&mask);
            painter.setRenderHint(QPainter::Antialiasing, false);
            painter.translate(-box_.topLeft());
            painter.fillPath(path, Qt::black);
        }
        TakeMask(mask);
    }

    // Every pixel of r within the box, as an aliased fill of r gives them
    // when r has whole-pixel corners.
    void FillRect(const QRect& r) {
        MakeDense();
        const QRect part = r.intersected(box_);
        for (int y = part.top(); y <= part.bottom(); ++y)
            std::memset(cells_.data() + Index(part.left(), y), 1, size_t(part.width()));
    }

    // A mask of the box's size: pixels of alpha 128 and more are covered.
    void TakeMask(const QImage& mask) {
        MakeDense();
        const bool alphaOnly = mask.format() == QImage::Format_Alpha8;
        for (int y = 0; y < box_.height(); ++y) {
            uint8_t* cells = cells_.data() + size_t(y) * size_t(box_.width());
            if (alphaOnly) {
                const uint8_t* row = mask.constScanLine(y);
                ForEachSetByte(row, box_.width(), [&](int x) {
                    if (row[x] >= 128) cells[x] = 1;
                });
                continue;
            }
            const uint8_t* bytes = mask.constScanLine(y);
            ForEachSetByte(bytes, box_.width() * 4, [&](int i) {
                const int x = i / 4;
                if (qAlpha(reinterpret_cast<const uint32_t*>(bytes)[x]) >= 128) cells[x] = 1;
            });
        }
    }

    // f(x, y) once for every covered pixel, in no particular order.
    template <class F> void ForEachCovered(F f) {
        if (!dense_) {
            // A pixel listed twice is covered once.
            std::sort(listed_.begin(), listed_.end(), [](QPoint a, QPoint b) {
                return a.y() != b.y() ? a.y() < b.y() : a.x() < b.x();
            });
            listed_.erase(std::unique(listed_.begin(), listed_.end()), listed_.end());
            for (const QPoint& p : listed_) f(p.x(), p.y());
            return;
        }
        for (int y = box_.top(); y <= box_.bottom(); ++y) {
            const uint8_t* row = cells_.data() + size_t(y - box_.top()) * size_t(box_.width());
            ForEachSetByte(row, box_.width(), [&](int i) { f(box_.left() + i, y); });
        }
    }

private:
    // The cells of the box, with the pixels listed so far.
    void MakeDense() {
        if (dense_) return;
        cells_.assign(size_t(std::max(0, box_.width())) * size_t(std::max(0, box_.height())), 0);
        for (const QPoint& p : listed_) cells_[Index(p.x(), p.y())] = 1;
        listed_.clear();
        dense_ = true;
    }

    // f(i) for every non-zero byte of bytes[0 .. count), passing over zero
    // words eight bytes at a time.
    template <class F> static void ForEachSetByte(const uint8_t* bytes, int count, F f) {
        int i = 0;
        while (i < count) {
            if (i + 8 <= count) {
                uint64_t word;
                std::memcpy(&word, bytes + i, sizeof word);
                if (word == 0) {
                    i += 8;
                    continue;
                }
            }
            if (bytes[i]) f(i);
            ++i;
        }
    }

    size_t Index(int x, int y) const { return size_t(y - box_.top()) * size_t(box_.width()) + size_t(x - box_.left()); }
    QRect box_;
    std::vector<uint8_t> cells_;
    std::vector<QPoint> listed_;
    bool dense_ = false;
};

// Mixes a source into the covered pixels of the surface, inside the clip.
void GdiMix(TGdiDC& dc, QImage& surface, TGdiCoverage& coverage, const TPaintSource& source, int rop2) {
    const QRect& box = coverage.Box();
    if (box.isEmpty() || source.Kind == TPaintSource::TKind::None || rop2 == R2_NOP) return;
    // Without a clip region every pixel of the box is kept; a clip of one
    // rectangle is tested pixel by pixel, any other through a mask of the box.
    const std::optional<QRegion>& clip = dc.State.Clip;
    const bool oneRect = clip && clip->rectCount() <= 1;
    const QRect clipBounds = clip ? clip->boundingRect() : QRect();
    const bool clipped = clip && !(oneRect && clipBounds.contains(box));
    const bool clipRect = clipped && oneRect;
    const QImage keep = clipped && !clipRect ? ClipKeepMask(dc, box) : QImage();
    const auto kept = [&](int x, int y) {
        if (!clipped) return true;
        return clipRect ? clipBounds.contains(x, y) : keep.constScanLine(y - box.top())[x - box.left()] != 0;
    };
    const bool mono = dc.Monochrome();
    uchar* const bits = surface.bits();
    const qsizetype bytesPerLine = surface.bytesPerLine();
    // The common case, a solid colour copied, without the per-pixel choices.
    if (!clipped && !mono && source.Kind == TPaintSource::TKind::Solid && rop2 == R2_COPYPEN) {
        const uint32_t pixel = MixRop2(R2_COPYPEN, source.Pixel, 0);
        coverage.ForEachCovered([&](int x, int y) { reinterpret_cast<uint32_t*>(bits + y * bytesPerLine)[x] = pixel; });
        return;
    }
    coverage.ForEachCovered([&](int x, int y) {
        if (!kept(x, y)) return;
        uint32_t pixel;
        if (!source.At(x, y, pixel)) return;
        if (mono) pixel = MonochromePixel(pixel);
        auto* row = reinterpret_cast<uint32_t*>(bits + y * bytesPerLine);
        row[x] = MixRop2(rop2, pixel, row[x]);
    });
}

TPaintSource GdiSolidSource(COLORREF color) {
    TPaintSource source;
    source.Kind = TPaintSource::TKind::Solid;
    source.Pixel = PixelOf(color);
    return source;
}

// bounds clamped into r (both in device pixels): a side far outside lands on
// r's edge, so that the result converts to whole pixels.
QRectF GdiClampedTo(const QRectF& bounds, const QRectF& r) {
    const auto clamp = [](double v, double lo, double hi) { return std::isnan(v) ? lo : std::clamp(v, lo, hi); };
    return QRectF(QPointF(clamp(bounds.left(), r.left(), r.right()), clamp(bounds.top(), r.top(), r.bottom())),
                  QPointF(clamp(bounds.right(), r.left(), r.right()), clamp(bounds.bottom(), r.top(), r.bottom())));
}

} // namespace

QRect GdiSaturatedRect(const QRectF& bounds) {
    return GdiClampedTo(bounds, QRectF(QPointF(-kGdiFarPixels, -kGdiFarPixels), QPointF(kGdiFarPixels, kGdiFarPixels)))
        .toAlignedRect();
}

namespace {

QRect GdiBoxOf(TGdiDC& dc, const QRectF& bounds) {
    const QRect paintable = PaintableRect(dc);
    if (paintable.isEmpty()) return {};
    const QRectF near = QRectF(paintable).adjusted(-3, -3, 3, 3);
    return GdiClampedTo(bounds, near).toAlignedRect().adjusted(-2, -2, 2, 2).intersected(paintable);
}

// The device pixels a drawing over bounds may touch with a pen of the
// width: more than the boxes above take, for the surface lock.
QRect GdiLockArea(const QRectF& bounds, double penWidth = 0) {
    const double margin = std::isfinite(penWidth) ? std::min(penWidth, kGdiFarPixels) + 3 : 3;
    return GdiSaturatedRect(bounds.adjusted(-margin, -margin, margin, margin));
}

QRectF GdiFiguresBounds(const std::vector<QPolygonF>& figures) {
    QRectF bounds;
    for (const auto& figure : figures) bounds |= figure.boundingRect();
    return bounds;
}

// Steps along a dash pattern one pixel at a time.
class TGdiDashWalker {
public:
    explicit TGdiDashWalker(const std::vector<int>& pattern) : pattern_(pattern) {}
    // True for a pixel of a dash, false for one of a gap; then advances.
    bool Next() {
        if (pattern_.empty()) return true;
        bool on = (index_ % 2) == 0;
        if (++step_ >= pattern_[index_]) {
            step_ = 0;
            index_ = (index_ + 1) % pattern_.size();
        }
        return on;
    }
    // Advances over count pixels not drawn.
    void Skip(int64_t count) {
        if (pattern_.empty() || count <= 0) return;
        int64_t period = 0;
        for (const int length : pattern_) period += length;
        for (count %= period; count > 0; --count) Next();
    }

private:
    const std::vector<int>& pattern_;
    size_t index_ = 0;
    int step_ = 0;
};

int64_t GdiFloorDiv(int64_t a, int64_t b) {
    return a >= 0 ? a / b : -((-a + b - 1) / b);
}

// The one-pixel line from a to b without b: step k (0 ... steps - 1) moves
// one pixel along the major axis; error = dx (1 + Y) - dy (1 + X) after X
// and Y pixels along x and y decides each step. plot(x, y, k) is called for
// the steps whose pixel lies in box, in order; the walk starts where the line
// enters box, from the state the whole walk would have there, so it costs
// the pixels of box, not of the line. a and b lie within kGdiFarPixels.
// Answers the number of steps.
template <class Plot> int64_t GdiWalkLine(QPoint a, QPoint b, const QRect& box, Plot plot) {
    const int64_t ax = a.x(), ay = a.y();
    const int64_t dx = std::abs(int64_t(b.x()) - ax), dy = std::abs(int64_t(b.y()) - ay);
    const int sx = a.x() < b.x() ? 1 : -1, sy = a.y() < b.y() ? 1 : -1;
    const bool xMajor = dx >= dy;
    const int64_t steps = xMajor ? dx : dy, minorSpan = xMajor ? dy : dx;
    if (steps == 0 || box.isEmpty()) return steps;
    // The pixels along the minor axis after k steps (nondecreasing in k).
    const auto minorAt = [&](int64_t k) { return GdiFloorDiv(2 * minorSpan * k - steps, 2 * steps) + 1; };
    // The offsets from a that box allows on an axis walked in direction s.
    const auto allowed = [](int64_t from, int s, int lo, int hi, int64_t& first, int64_t& last) {
        first = s > 0 ? lo - from : from - hi;
        last = s > 0 ? hi - from : from - lo;
    };
    int64_t first = 0, last = steps - 1;
    // A line with both ends in box walks from a, the common case of a map.
    if (!box.contains(a) || !box.contains(b)) {
        int64_t majorFirst, majorLast, minorFirst, minorLast;
        allowed(xMajor ? ax : ay, xMajor ? sx : sy, xMajor ? box.left() : box.top(),
                xMajor ? box.right() : box.bottom(), majorFirst, majorLast);
        allowed(xMajor ? ay : ax, xMajor ? sy : sx, xMajor ? box.top() : box.left(),
                xMajor ? box.bottom() : box.right(), minorFirst, minorLast);
        first = std::max<int64_t>(majorFirst, 0);
        last = std::min<int64_t>(majorLast, steps - 1);
        if (first > last || minorAt(first) > minorLast || minorAt(last) < minorFirst) return steps;
        // The first step whose minor offset reaches minorFirst, the last one not past minorLast.
        for (int64_t lo = first, hi = last; lo < hi;) {
            const int64_t mid = lo + (hi - lo) / 2;
            if (minorAt(mid) >= minorFirst) hi = mid;
            else lo = mid + 1;
            first = lo;
        }
        for (int64_t lo = first, hi = last; lo < hi;) {
            const int64_t mid = hi - (hi - lo) / 2;
            if (minorAt(mid) <= minorLast) lo = mid;
            else hi = mid - 1;
            last = hi;
        }
    }
    const int64_t minorFirstStep = first == 0 ? 0 : minorAt(first);
    const int64_t xs = xMajor ? first : minorFirstStep, ys = xMajor ? minorFirstStep : first;
    int64_t error = dx * (1 + ys) - dy * (1 + xs);
    int64_t x = ax + sx * xs, y = ay + sy * ys;
    for (int64_t k = first; k <= last; ++k) {
        plot(int(x), int(y), k);
        const int64_t e2 = 2 * error;
        if (e2 >= -dy) {
            error -= dy;
            x += sx;
        }
        if (e2 <= dx) {
            error += dx;
            y += sy;
        }
    }
    return steps;
}

// A one-pixel line from a to b without b, its pixels dashes or gaps.
void GdiRasterLine(QPoint a, QPoint b, TGdiDashWalker& dash, TGdiCoverage& on, TGdiCoverage& gap) {
    int64_t next = 0; // the step the dash walker stands at
    const int64_t steps = GdiWalkLine(a, b, on.Box(), [&](int x, int y, int64_t k) {
        dash.Skip(k - next);
        next = k + 1;
        if (dash.Next()) on.Set(x, y);
        else gap.Set(x, y);
    });
    dash.Skip(steps - next);
}

// The part of the segment p-q within the far range (Liang-Barsky); false
// when none is.
bool GdiFarClip(QPointF& p, QPointF& q) {
    if (!std::isfinite(p.x()) || !std::isfinite(p.y()) || !std::isfinite(q.x()) || !std::isfinite(q.y()))
        return false;
    double t0 = 0, t1 = 1;
    const double d[2] = {q.x() - p.x(), q.y() - p.y()}, from[2] = {p.x(), p.y()};
    for (int axis = 0; axis < 2; ++axis)
        for (const double bound : {-kGdiFarPixels, kGdiFarPixels}) {
            // Inside: (v - bound) * side <= 0 with side -1 for the lower bound.
            const double side = bound < 0 ? -1 : 1;
            const double num = (bound - from[axis]) * side, den = d[axis] * side;
            if (den == 0) {
                if (num < 0) return false;
            } else if (den > 0) {
                t1 = std::min(t1, num / den);
            } else {
                t0 = std::max(t0, num / den);
            }
        }
    if (t0 > t1) return false;
    const QPointF start = p;
    if (t0 > 0) p = start + t0 * QPointF(d[0], d[1]);
    if (t1 < 1) q = start + t1 * QPointF(d[0], d[1]);
    return true;
}

// True for a finite point within the far range, which GdiFarClip keeps as it is.
bool GdiNear(const QPointF& p) {
    return std::abs(p.x()) <= kGdiFarPixels && std::abs(p.y()) <= kGdiFarPixels;
}

// segment(p, q) for each device segment of a thin pen's figure, closed ones
// ending where they start; parts beyond the far range are cut off.
template <class Segment> void GdiForEachThinSegment(const QPolygonF& figure, bool closed, Segment segment) {
    const int count = figure.size();
    const int last = closed && count > 1 && figure.front() != figure.back() ? count : count - 1;
    const QPointF* const points = figure.constData();
    for (int i = 0; i < last; ++i) {
        QPointF p = points[i], q = points[i + 1 < count ? i + 1 : 0];
        if ((GdiNear(p) && GdiNear(q)) || GdiFarClip(p, q)) segment(p.toPoint(), q.toPoint());
    }
}

// A solid thin pen copied inside a clip of at most one rectangle: the pixels
// go straight onto the surface (a pixel drawn twice is drawn once). False
// when the pen or the context needs the coverage.
bool GdiStrokeThinDirect(TGdiDC& dc, QImage& surface, const QRect& box, const std::vector<QPolygonF>& figures,
                         const std::vector<bool>& closed) {
    const TGdiPen& pen = *dc.State.Pen;
    const std::optional<QRegion>& clip = dc.State.Clip;
    if (!GdiDashPattern(pen.Style).empty() || dc.State.Rop2 != R2_COPYPEN || dc.Monochrome() ||
        (clip && clip->rectCount() > 1))
        return false;
    const QRect keep = clip ? box.intersected(clip->boundingRect()) : box;
    if (keep.isEmpty()) return true;
    const uint32_t pixel = MixRop2(R2_COPYPEN, PixelOf(pen.Color), 0);
    uchar* const bits = surface.bits();
    const qsizetype bytesPerLine = surface.bytesPerLine();
    const auto plot = [&](int x, int y, int64_t) { reinterpret_cast<uint32_t*>(bits + y * bytesPerLine)[x] = pixel; };
    for (size_t f = 0; f < figures.size(); ++f)
        GdiForEachThinSegment(figures[f], closed[f], [&](QPoint p, QPoint q) { GdiWalkLine(p, q, keep, plot); });
    return true;
}

// The area a wide pen covers along a device path: its width on the device,
// its end caps and joins (mitres up to ten widths long), and the dashes of
// a dashed or user style (Qt draws solid what would repeat too often).
QPainterPath GdiPenOutline(TGdiDC& dc, const QPainterPath& path) {
    const TGdiPen& pen = *dc.State.Pen;
    const double width = GdiPenWidthOnDevice(dc, pen);
    QPainterPathStroker stroker;
    stroker.setWidth(width);
    stroker.setCapStyle(pen.EndCap == PS_ENDCAP_FLAT     ? Qt::FlatCap
                        : pen.EndCap == PS_ENDCAP_SQUARE ? Qt::SquareCap
                                                         : Qt::RoundCap);
    stroker.setJoinStyle(pen.Join == PS_JOIN_MITER   ? Qt::MiterJoin
                         : pen.Join == PS_JOIN_BEVEL ? Qt::BevelJoin
                                                     : Qt::RoundJoin);
    stroker.setMiterLimit(10);
    if (!pen.Dashes.empty() && pen.Width > 0) {
        QList<qreal> lengths;
        for (const double length : pen.Dashes) lengths << std::max(length / pen.Width, 0.01);
        stroker.setDashPattern(lengths);
    } else if (pen.Style >= PS_DASH && pen.Style <= PS_DASHDOTDOT) {
        // Dashes and gaps of wide pens, in widths.
        static const QList<qreal> kWideDashes[] = {{3, 1}, {1, 1}, {3, 1, 1, 1}, {3, 1, 1, 1, 1, 1}};
        stroker.setDashPattern(kWideDashes[pen.Style - PS_DASH]);
    }
    QPainterPath outline = stroker.createStroke(path);
    outline.setFillRule(Qt::WindingFill);
    return outline;
}

// Strokes device polylines with the context's pen.
void GdiStroke(TGdiDC& dc, QImage& surface, const std::vector<QPolygonF>& figures, const std::vector<bool>& closed) {
    const TGdiPen& pen = *dc.State.Pen;
    if (pen.Style == PS_NULL || figures.empty()) return;
    QRectF bounds;
    for (const auto& figure : figures) bounds |= figure.boundingRect();
    const double width = GdiPenWidthOnDevice(dc, pen);
    QRect box = GdiBoxOf(dc, bounds.adjusted(-width, -width, width, width));
    if (box.isEmpty()) return;
    // A user style's lengths, in pixels along thin lines.
    std::vector<int> userDashes;
    for (const double length : pen.Dashes) userDashes.push_back(int(std::clamp(std::round(length), 1.0, 1e6)));
    const std::vector<int>& pattern = pen.Dashes.empty() ? GdiDashPattern(pen.Style) : userDashes;
    if (width <= 1.0 && pattern.empty() && GdiStrokeThinDirect(dc, surface, box, figures, closed)) return;
    // Solid pens leave no gaps to paint.
    TGdiCoverage on(box), gap(pattern.empty() ? QRect() : box);
    if (width <= 1.0) {
        for (size_t f = 0; f < figures.size(); ++f) {
            TGdiDashWalker dash(pattern);
            GdiForEachThinSegment(figures[f], closed[f], [&](QPoint p, QPoint q) { GdiRasterLine(p, q, dash, on, gap); });
        }
    } else {
        QPainterPath path;
        for (size_t f = 0; f < figures.size(); ++f) {
            path.addPolygon(figures[f]);
            if (closed[f]) path.closeSubpath();
        }
        const QPainterPath outline = GdiPenOutline(dc, path);
        // A solid copy without a clip: the outline goes straight onto the
        // surface, the same pixel centres the mask would take.
        if (!dc.State.Clip && !dc.Monochrome() && dc.State.Rop2 == R2_COPYPEN) {
            QPainter painter(&surface);
            painter.setRenderHint(QPainter::Antialiasing, false);
            painter.fillPath(outline, QColor::fromRgb(MixRop2(R2_COPYPEN, PixelOf(pen.Color), 0)));
            return;
        }
        on.FillPath(outline);
    }
    GdiMix(dc, surface, on, GdiSolidSource(pen.Color), dc.State.Rop2);
    if (dc.State.BkMode == OPAQUE && width <= 1.0 && !pattern.empty())
        GdiMix(dc, surface, gap, GdiSolidSource(dc.State.BkColor), dc.State.Rop2);
}

Qt::FillRule GdiFillRule(TGdiDC& dc) { return dc.State.PolyFillMode == WINDING ? Qt::WindingFill : Qt::OddEvenFill; }

void GdiFill(TGdiDC& dc, QImage& surface, QPainterPath path, const TPaintSource& source, int rop2) {
    if (source.Kind == TPaintSource::TKind::None) return;
    path.setFillRule(GdiFillRule(dc));
    QRect box = GdiBoxOf(dc, path.boundingRect());
    if (box.isEmpty()) return;
    TGdiCoverage coverage(box);
    coverage.FillPath(path);
    GdiMix(dc, surface, coverage, source, rop2);
}

QPolygonF GdiToDevice(TGdiDC& dc, const TPoint* points, int count) {
    QPolygonF polygon;
    polygon.reserve(count);
    for (int i = 0; i < count; ++i) polygon << dc.State.World.map(QPointF(points[i].X, points[i].Y));
    return polygon;
}

// Draws figures (or adds them to the open path): fills the closed ones with
// the brush when asked, then outlines all with the pen.
void GdiShapes(TGdiDC& dc, const std::vector<QPolygonF>& figures, const std::vector<bool>& closed, bool fill) {
    if (dc.InPath) {
        for (size_t i = 0; i < figures.size(); ++i) {
            if (figures[i].isEmpty()) continue;
            if (closed[i] || dc.Path.elementCount() == 0 || dc.Path.currentPosition() != figures[i].front())
                dc.Path.moveTo(figures[i].front());
            for (int k = 1; k < figures[i].size(); ++k) dc.Path.lineTo(figures[i][k]);
            if (closed[i]) dc.Path.closeSubpath();
        }
        return;
    }
    if (EmfRecording(dc)) EmfRecordFigures(dc, figures, closed, fill);
    QPainterPath area;
    if (fill) {
        for (size_t i = 0; i < figures.size(); ++i)
            if (closed[i]) area.addPolygon(figures[i]);
        area.setFillRule(GdiFillRule(dc));
    }
    if (dc.Paged && PagedShapes(dc, area, BrushSource(dc, *dc.State.Brush), dc.State.Rop2, figures, closed)) return;
    TSurfaceLock lock(dc, GdiLockArea(GdiFiguresBounds(figures), GdiPenWidthOnDevice(dc, *dc.State.Pen)));
    if (fill) GdiFill(dc, lock.Image(), area, BrushSource(dc, *dc.State.Brush), dc.State.Rop2);
    GdiStroke(dc, lock.Image(), figures, closed);
}

// Polylines of a thin solid pen copied through a world transform that moves
// by whole pixels only, inside a clip of at most one rectangle: their device
// points are the logical ones moved, so they go onto the surface without
// being mapped or collected, the same pixels GdiShapes paints. False, with
// nothing drawn, for anything else.
bool GdiThinPolylinesDirect(TGdiDC& dc, const TPoint* points, const uint32_t* counts, uint32_t parts) {
    const QTransform& world = dc.State.World;
    const TGdiPen& pen = *dc.State.Pen;
    const std::optional<QRegion>& clip = dc.State.Clip;
    if (parts == 0 || dc.InPath || dc.Paged || EmfRecording(dc) || world.type() > QTransform::TxTranslate ||
        pen.Style == PS_NULL || !GdiDashPattern(pen.Style).empty() || dc.State.Rop2 != R2_COPYPEN ||
        dc.Monochrome() || (clip && clip->rectCount() > 1) || GdiPenWidthOnDevice(dc, pen) > 1.0)
        return false;
    const double dx = world.dx(), dy = world.dy();
    if (!(std::abs(dx) <= kGdiFarPixels && std::abs(dy) <= kGdiFarPixels) || dx != std::trunc(dx) ||
        dy != std::trunc(dy))
        return false;
    const int64_t mx = int64_t(dx), my = int64_t(dy);
    const auto far = [](int64_t v) { return v < -int64_t(kGdiFarPixels) || v > int64_t(kGdiFarPixels); };
    int64_t left = INT64_MAX, top = INT64_MAX, right = INT64_MIN, bottom = INT64_MIN;
    const TPoint* point = points;
    for (uint32_t i = 0; i < parts; ++i) {
        if (counts[i] < 2 || counts[i] > 0x7FFFFFFF) return false;
        for (const TPoint* end = point + counts[i]; point != end; ++point) {
            const int64_t x = point->X + mx, y = point->Y + my;
            if (far(x) || far(y)) return false;
            left = std::min(left, x);
            right = std::max(right, x);
            top = std::min(top, y);
            bottom = std::max(bottom, y);
        }
    }
    const QRectF bounds{QPointF(double(left), double(top)), QPointF(double(right), double(bottom))};
    TSurfaceLock lock(dc, GdiLockArea(bounds, GdiPenWidthOnDevice(dc, pen)));
    // The lines' pixels lie within their points' bounds: the paintable part
    // of the surface is what the box of the figures keeps of them.
    const QRect keep = PaintableRect(dc);
    if (keep.isEmpty()) return true;
    QImage& surface = lock.Image();
    const uint32_t pixel = MixRop2(R2_COPYPEN, PixelOf(pen.Color), 0);
    uchar* const bits = surface.bits();
    const qsizetype bytesPerLine = surface.bytesPerLine();
    const auto plot = [&](int x, int y, int64_t) { reinterpret_cast<uint32_t*>(bits + y * bytesPerLine)[x] = pixel; };
    point = points;
    for (uint32_t i = 0; i < parts; ++i) {
        QPoint from(int(point->X + mx), int(point->Y + my));
        for (const TPoint* end = point++ + counts[i]; point != end; ++point) {
            const QPoint to(int(point->X + mx), int(point->Y + my));
            GdiWalkLine(from, to, keep, plot);
            from = to;
        }
    }
    return true;
}

std::shared_ptr<TGdiBrush> GdiBrushOrSysColor(HBRUSH handle) {
    if (handle > 0 && handle <= 31) {
        auto brush = std::make_shared<TGdiBrush>();
        brush->Color = GetSysColor(int(handle) - 1);
        return brush;
    }
    return LookupBrush(handle);
}

// The device area of a logical rectangle (Right and Bottom outside).
QPainterPath GdiRectArea(TGdiDC& dc, const QRectF& rect) {
    QPainterPath path;
    path.addPolygon(dc.State.World.map(QPolygonF(rect)));
    path.closeSubpath();
    return path;
}

// Fills a logical rectangle (Right and Bottom outside) with a source, copying.
void GdiFillRect(TGdiDC& dc, QImage& surface, const QRectF& rect, const TPaintSource& source) {
    const QPainterPath path = GdiRectArea(dc, rect);
    const QRectF bounds = path.boundingRect();
    QRect box = GdiBoxOf(dc, bounds);
    if (box.isEmpty()) return;
    // An upright rectangle with whole-pixel corners covers its pixels without
    // a mask drawn; in a colour inside a clip of at most one rectangle they
    // are filled row by row.
    const QRect whole = GdiSaturatedRect(bounds);
    const bool upright = dc.State.World.type() <= QTransform::TxScale && QRectF(whole) == bounds;
    if (upright) {
        const std::optional<QRegion>& clip = dc.State.Clip;
        if (source.Kind == TPaintSource::TKind::Solid && !dc.Monochrome() && (!clip || clip->rectCount() <= 1)) {
            const QRect part = whole.intersected(clip ? box.intersected(clip->boundingRect()) : box);
            const uint32_t pixel = MixRop2(R2_COPYPEN, source.Pixel, 0);
            for (int y = part.top(); y <= part.bottom(); ++y)
                std::fill_n(reinterpret_cast<uint32_t*>(surface.scanLine(y)) + part.left(), part.width(), pixel);
            return;
        }
    }
    TGdiCoverage coverage(box);
    if (upright)
        coverage.FillRect(whole);
    else
        coverage.FillPath(path);
    GdiMix(dc, surface, coverage, source, R2_COPYPEN);
}

QRectF GdiRectF(int l, int t, int r, int b) {
    return QRectF(QPointF(std::min(l, r), std::min(t, b)), QPointF(std::max(l, r), std::max(t, b)));
}

} // namespace

} // namespace korvo::gdi

namespace korvo {

using namespace gdi;

bool MoveToEx(HDC h, int x, int y, TPoint* old) {
    TGdiDC& dc = LookupDC(h);
    if (old) *old = dc.State.Position;
    dc.State.Position = TPoint{x, y};
    if (dc.InPath) dc.Path.moveTo(dc.State.World.map(QPointF(x, y)));
    return true;
}

bool LineTo(HDC h, int x, int y) {
    TGdiDC& dc = LookupDC(h);
    TPoint points[2] = {dc.State.Position, TPoint{x, y}};
    GdiShapes(dc, {GdiToDevice(dc, points, 2)}, {false}, false);
    dc.State.Position = TPoint{x, y};
    return true;
}

bool Polyline(HDC h, const TPoint* points, int count) {
    TGdiDC& dc = LookupDC(h);
    if (count < 2) return false;
    const uint32_t counts[1] = {uint32_t(count)};
    if (GdiThinPolylinesDirect(dc, points, counts, 1)) return true;
    GdiShapes(dc, {GdiToDevice(dc, points, count)}, {false}, false);
    return true;
}

bool Polygon(HDC h, const TPoint* points, int count) {
    TGdiDC& dc = LookupDC(h);
    if (count < 2) return false;
    GdiShapes(dc, {GdiToDevice(dc, points, count)}, {true}, true);
    return true;
}

bool PolyPolygon(HDC h, const TPoint* points, const int32_t* counts, int parts) {
    TGdiDC& dc = LookupDC(h);
    std::vector<QPolygonF> figures;
    for (int i = 0; i < parts; ++i) {
        if (counts[i] < 2) return false;
        figures.push_back(GdiToDevice(dc, points, counts[i]));
        points += counts[i];
    }
    GdiShapes(dc, figures, std::vector<bool>(figures.size(), true), true);
    return true;
}

bool PolyPolyline(HDC h, const TPoint* points, const uint32_t* counts, uint32_t parts) {
    TGdiDC& dc = LookupDC(h);
    if (GdiThinPolylinesDirect(dc, points, counts, parts)) return true;
    std::vector<QPolygonF> figures;
    for (uint32_t i = 0; i < parts; ++i) {
        if (counts[i] < 2 || counts[i] > 0x7FFFFFFF) return false;
        figures.push_back(GdiToDevice(dc, points, int(counts[i])));
        points += counts[i];
    }
    GdiShapes(dc, figures, std::vector<bool>(figures.size(), false), false);
    return true;
}

bool Rectangle(HDC h, int left, int top, int right, int bottom) {
    TGdiDC& dc = LookupDC(h);
    if (EmfRecording(dc) && !dc.InPath) EmfRecordBox(dc, false, left, top, right, bottom);
    const EmfMute mute(dc);
    QRectF r = GdiRectF(left, top, right, bottom);
    // The outline runs through the pixels just inside Right and Bottom.
    r.setRight(r.right() - 1);
    r.setBottom(r.bottom() - 1);
    const TGdiPen& pen = *dc.State.Pen;
    QRectF outline = r;
    if (pen.Style == PS_INSIDEFRAME && pen.Width > 1) {
        double inset = pen.Width / 2.0;
        outline = r.adjusted(inset, inset, -inset, -inset);
    }
    QPolygonF figure = dc.State.World.map(QPolygonF(outline));
    figure.removeLast();
    if (pen.Style == PS_NULL || dc.InPath) {
        GdiShapes(dc, {dc.State.World.map(QPolygonF(r))}, {true}, true);
        return true;
    }
    QPainterPath area;
    area.addPolygon(dc.State.World.map(QPolygonF(r)));
    area.setFillRule(GdiFillRule(dc));
    if (dc.Paged && PagedShapes(dc, area, BrushSource(dc, *dc.State.Brush), dc.State.Rop2, {figure}, {true}))
        return true;
    TSurfaceLock lock(dc, GdiLockArea(area.boundingRect() | figure.boundingRect(), GdiPenWidthOnDevice(dc, pen)));
    GdiFill(dc, lock.Image(), area, BrushSource(dc, *dc.State.Brush), dc.State.Rop2);
    GdiStroke(dc, lock.Image(), {figure}, {true});
    return true;
}

bool Ellipse(HDC h, int left, int top, int right, int bottom) {
    TGdiDC& dc = LookupDC(h);
    if (EmfRecording(dc) && !dc.InPath) EmfRecordBox(dc, true, left, top, right, bottom);
    const EmfMute mute(dc);
    QRectF r = GdiRectF(left, top, right, bottom).adjusted(0, 0, -1, -1);
    QPainterPath path;
    path.addEllipse(r);
    QPolygonF figure = dc.State.World.map(path.toFillPolygon());
    GdiShapes(dc, {figure}, {true}, true);
    return true;
}

namespace {

// Draws a logical path's figures, flattened on the device (or adds them to
// the open path): all closed and filled, or all open.
void GdiLogicalFigures(TGdiDC& dc, const QPainterPath& logical, bool closed) {
    const QList<QPolygonF> flat = logical.toSubpathPolygons(dc.State.World);
    std::vector<QPolygonF> figures(flat.begin(), flat.end());
    std::erase_if(figures, [](const QPolygonF& figure) { return figure.size() < 2; });
    if (closed)
        for (QPolygonF& figure : figures)
            if (figure.size() > 2 && figure.isClosed()) figure.removeLast();
    GdiShapes(dc, figures, std::vector<bool>(figures.size(), closed), closed);
}

// The parametric angle, in degrees, of the ray from the box's centre toward
// a point, counter-clockwise as the logical axes show it.
double GdiEllipseAngle(const QRectF& box, int x, int y) {
    const double rx = std::max(box.width() / 2, 1e-9), ry = std::max(box.height() / 2, 1e-9);
    return std::atan2(-(y - box.center().y()) / ry, (x - box.center().x()) / rx) * 180 / M_PI;
}

enum class TGdiArcKind { Arc, ArcTo, Chord, Pie };

bool GdiArc(HDC h, TGdiArcKind kind, int left, int top, int right, int bottom, int sx, int sy, int ex, int ey) {
    TGdiDC& dc = LookupDC(h);
    const QRectF box = GdiRectF(left, top, right, bottom).adjusted(0, 0, -1, -1);
    const double start = GdiEllipseAngle(box, sx, sy), end = GdiEllipseAngle(box, ex, ey);
    double sweep = std::fmod(end - start + 720, 360);
    if (sweep <= 1e-9) sweep = 360;
    if (dc.State.ArcDirection == AD_CLOCKWISE) sweep -= 360;
    QPainterPath path;
    if (kind == TGdiArcKind::ArcTo) {
        path.moveTo(dc.State.Position.X, dc.State.Position.Y);
        path.arcTo(box, start, 0);
    } else if (kind == TGdiArcKind::Pie) {
        path.moveTo(box.center());
    } else {
        path.arcMoveTo(box, start);
    }
    path.arcTo(box, start, sweep);
    if (kind == TGdiArcKind::Chord || kind == TGdiArcKind::Pie) path.closeSubpath();
    GdiLogicalFigures(dc, path, kind == TGdiArcKind::Chord || kind == TGdiArcKind::Pie);
    if (kind == TGdiArcKind::ArcTo) {
        const QPointF last = path.currentPosition();
        dc.State.Position = TPoint{int(std::lround(last.x())), int(std::lround(last.y()))};
    }
    return true;
}

// Cubic Béziers from a start point: three points per curve.
QPainterPath GdiBeziers(const QPointF& from, const TPoint* points, int count) {
    QPainterPath path(from);
    for (int i = 0; i + 2 < count; i += 3)
        path.cubicTo(points[i].X, points[i].Y, points[i + 1].X, points[i + 1].Y, points[i + 2].X, points[i + 2].Y);
    return path;
}

} // namespace

bool RoundRect(HDC h, int left, int top, int right, int bottom, int width, int height) {
    TGdiDC& dc = LookupDC(h);
    const QRectF box = GdiRectF(left, top, right, bottom).adjusted(0, 0, -1, -1);
    QPainterPath path;
    path.addRoundedRect(box, std::min(std::abs(width) / 2.0, box.width() / 2),
                        std::min(std::abs(height) / 2.0, box.height() / 2));
    GdiLogicalFigures(dc, path, true);
    return true;
}

bool PolyBezier(HDC h, const TPoint* points, int count) {
    TGdiDC& dc = LookupDC(h);
    if (count < 4 || (count - 1) % 3 != 0) return false;
    GdiLogicalFigures(dc, GdiBeziers(QPointF(points[0].X, points[0].Y), points + 1, count - 1), false);
    return true;
}

bool PolyBezierTo(HDC h, const TPoint* points, int count) {
    TGdiDC& dc = LookupDC(h);
    if (count < 3 || count % 3 != 0) return false;
    GdiLogicalFigures(dc, GdiBeziers(QPointF(dc.State.Position.X, dc.State.Position.Y), points, count), false);
    dc.State.Position = points[count - 1];
    return true;
}

bool PolylineTo(HDC h, const TPoint* points, int count) {
    TGdiDC& dc = LookupDC(h);
    if (count < 1) return false;
    std::vector<TPoint> line{dc.State.Position};
    line.insert(line.end(), points, points + count);
    GdiShapes(dc, {GdiToDevice(dc, line.data(), int(line.size()))}, {false}, false);
    dc.State.Position = points[count - 1];
    return true;
}

int SetArcDirection(HDC h, int direction) {
    TGdiDC& dc = LookupDC(h);
    if (direction != AD_COUNTERCLOCKWISE && direction != AD_CLOCKWISE) return 0;
    return std::exchange(dc.State.ArcDirection, direction);
}

bool Arc(HDC h, int left, int top, int right, int bottom, int sx, int sy, int ex, int ey) {
    return GdiArc(h, TGdiArcKind::Arc, left, top, right, bottom, sx, sy, ex, ey);
}

bool ArcTo(HDC h, int left, int top, int right, int bottom, int sx, int sy, int ex, int ey) {
    return GdiArc(h, TGdiArcKind::ArcTo, left, top, right, bottom, sx, sy, ex, ey);
}

bool Chord(HDC h, int left, int top, int right, int bottom, int sx, int sy, int ex, int ey) {
    return GdiArc(h, TGdiArcKind::Chord, left, top, right, bottom, sx, sy, ex, ey);
}

bool Pie(HDC h, int left, int top, int right, int bottom, int sx, int sy, int ex, int ey) {
    return GdiArc(h, TGdiArcKind::Pie, left, top, right, bottom, sx, sy, ex, ey);
}

bool AngleArc(HDC h, int x, int y, uint32_t radius, float start, float sweep) {
    TGdiDC& dc = LookupDC(h);
    if (!std::isfinite(start) || !std::isfinite(sweep)) return false;
    const double r = radius;
    const QRectF box(x - r, y - r, 2 * r, 2 * r);
    QPainterPath path(QPointF(dc.State.Position.X, dc.State.Position.Y));
    path.arcTo(box, std::fmod(double(start), 360.0), std::clamp(double(sweep), -360.0, 360.0));
    GdiLogicalFigures(dc, path, false);
    const QPointF last = path.currentPosition();
    dc.State.Position = TPoint{int(std::lround(std::clamp(last.x(), -2e9, 2e9))),
                               int(std::lround(std::clamp(last.y(), -2e9, 2e9)))};
    return true;
}

int FillRect(HDC h, const TRect& rect, HBRUSH brush) {
    TGdiDC& dc = LookupDC(h);
    auto source = BrushSource(dc, *GdiBrushOrSysColor(brush));
    const QRectF area = GdiRectF(rect.Left, rect.Top, rect.Right, rect.Bottom);
    const QPainterPath device = GdiRectArea(dc, area);
    // Pattern fills go into a metafile as their pixels.
    const bool recordPixels = EmfRecording(dc) && source.Kind != TPaintSource::TKind::Solid;
    if (EmfRecording(dc) && !recordPixels) EmfRecordFill(dc, area, ColorOfPixel(source.Pixel));
    if (dc.Paged && PagedShapes(dc, device, source, R2_COPYPEN, {}, {})) return 1;
    {
        TSurfaceLock lock(dc, GdiLockArea(device.boundingRect()));
        GdiFillRect(dc, lock.Image(), area, source);
    }
    if (recordPixels) EmfRecordPixels(dc, GdiBoxOf(dc, device.boundingRect()));
    return 1;
}

int FrameRect(HDC h, const TRect& rect, HBRUSH brush) {
    TGdiDC& dc = LookupDC(h);
    auto source = BrushSource(dc, *GdiBrushOrSysColor(brush));
    const int l = rect.Left, t = rect.Top, r = rect.Right, b = rect.Bottom;
    if (r <= l || b <= t) return 0;
    const QRectF sides[] = {GdiRectF(l, t, r, t + 1), GdiRectF(l, b - 1, r, b), GdiRectF(l, t, l + 1, b),
                            GdiRectF(r - 1, t, r, b)};
    if (dc.Paged) {
        QPainterPath frame;
        frame.setFillRule(Qt::WindingFill);
        for (const QRectF& side : sides) frame.addPath(GdiRectArea(dc, side));
        if (PagedShapes(dc, frame, source, R2_COPYPEN, {}, {})) return 1;
    }
    TSurfaceLock lock(dc, GdiLockArea(GdiRectArea(dc, GdiRectF(l, t, r, b)).boundingRect()));
    for (const QRectF& side : sides) GdiFillRect(dc, lock.Image(), side, source);
    return 1;
}

bool DrawEdge(HDC h, TRect* rect, uint32_t edge, uint32_t flags) {
    TGdiDC& dc = LookupDC(h);
    if (!rect) return false;
    TSurfaceLock lock(dc);
    TRect r = *rect;
    // Outer then inner line: colours of the top-left and bottom-right sides.
    struct TGdiEdgeLine {
        uint32_t Raised, Sunken;
        int RaisedTopLeft, RaisedBottomRight;
    };
    const TGdiEdgeLine lines[2] = {
        {BDR_RAISEDOUTER, BDR_SUNKENOUTER, COLOR_3DLIGHT, COLOR_3DDKSHADOW},
        {BDR_RAISEDINNER, BDR_SUNKENINNER, COLOR_BTNHIGHLIGHT, COLOR_BTNSHADOW},
    };
    for (const auto& line : lines) {
        int topLeft, bottomRight;
        if (edge & line.Raised) {
            topLeft = line.RaisedTopLeft;
            bottomRight = line.RaisedBottomRight;
        } else if (edge & line.Sunken) {
            // A sunken line swaps the colours of the other line's raised form.
            topLeft = &line == &lines[0] ? COLOR_BTNSHADOW : COLOR_3DDKSHADOW;
            bottomRight = &line == &lines[0] ? COLOR_BTNHIGHLIGHT : COLOR_3DLIGHT;
        } else {
            continue;
        }
        if (flags & BF_MONO) topLeft = bottomRight = COLOR_WINDOWFRAME;
        else if (flags & BF_FLAT) topLeft = bottomRight = COLOR_BTNSHADOW;
        auto tl = GdiSolidSource(0xFF000000u | uint32_t(topLeft));
        auto br = GdiSolidSource(0xFF000000u | uint32_t(bottomRight));
        if (r.Right <= r.Left || r.Bottom <= r.Top) break;
        if (flags & BF_LEFT) GdiFillRect(dc, lock.Image(), GdiRectF(r.Left, r.Top, r.Left + 1, r.Bottom), tl);
        if (flags & BF_TOP) GdiFillRect(dc, lock.Image(), GdiRectF(r.Left, r.Top, r.Right, r.Top + 1), tl);
        if (flags & BF_RIGHT) GdiFillRect(dc, lock.Image(), GdiRectF(r.Right - 1, r.Top, r.Right, r.Bottom), br);
        if (flags & BF_BOTTOM) GdiFillRect(dc, lock.Image(), GdiRectF(r.Left, r.Bottom - 1, r.Right, r.Bottom), br);
        if (flags & BF_LEFT) r.Left++;
        if (flags & BF_TOP) r.Top++;
        if (flags & BF_RIGHT) r.Right--;
        if (flags & BF_BOTTOM) r.Bottom--;
    }
    if ((flags & BF_MIDDLE) && r.Right > r.Left && r.Bottom > r.Top)
        GdiFillRect(dc, lock.Image(), GdiRectF(r.Left, r.Top, r.Right, r.Bottom),
                    GdiSolidSource(0xFF000000u | COLOR_BTNFACE));
    if (flags & BF_ADJUST) *rect = r;
    return true;
}

bool DrawFocusRect(HDC h, const TRect& rect) {
    TGdiDC& dc = LookupDC(h);
    TSurfaceLock lock(dc);
    QRectF mapped = dc.State.World.mapRect(GdiRectF(rect.Left, rect.Top, rect.Right, rect.Bottom));
    QRect r = mapped.toRect();
    if (r.width() <= 0 || r.height() <= 0) return true;
    TGdiCoverage border(r.intersected(PaintableRect(dc)));
    // Every other pixel of the frame, so that drawing twice erases.
    for (int x = r.left(); x <= r.right(); ++x)
        for (int y : {r.top(), r.bottom()})
            if (((x + y) & 1) == 0) border.Set(x, y);
    for (int y = r.top(); y <= r.bottom(); ++y)
        for (int x : {r.left(), r.right()})
            if (((x + y) & 1) == 0) border.Set(x, y);
    GdiMix(dc, lock.Image(), border, GdiSolidSource(RGB(255, 255, 255)), R2_XORPEN);
    return true;
}

COLORREF GetPixel(HDC h, int x, int y) {
    TGdiDC& dc = LookupDC(h);
    TSurfaceLock lock(dc, true);
    QPoint p = dc.State.World.map(QPoint(x, y));
    if (!QRect(QPoint(0, 0), lock.Image().size()).contains(p)) return CLR_INVALID;
    return ColorOfPixel(reinterpret_cast<const uint32_t*>(lock.Image().constScanLine(p.y()))[p.x()]);
}

COLORREF SetPixel(HDC h, int x, int y, COLORREF color) {
    TGdiDC& dc = LookupDC(h);
    TSurfaceLock lock(dc);
    QPoint p = dc.State.World.map(QPoint(x, y));
    TGdiCoverage one(QRect(p, QSize(1, 1)).intersected(PaintableRect(dc)));
    one.Set(p.x(), p.y());
    GdiMix(dc, lock.Image(), one, GdiSolidSource(color), R2_COPYPEN);
    return ColorToRGB(color);
}

namespace {

// The context's path filled on a page drawn as vectors.
// A metafile context records the pixels a path operation leaves.
class TEmfPathPixels {
public:
    explicit TEmfPathPixels(TGdiDC& dc) : dc_(dc), recording_(EmfRecording(dc)) {
        if (!recording_) return;
        const double pen = GdiPenWidthOnDevice(dc, *dc.State.Pen);
        area_ = GdiBoxOf(dc, dc.Path.boundingRect().adjusted(-pen, -pen, pen, pen));
    }
    ~TEmfPathPixels() {
        if (recording_) EmfRecordPixels(dc_, area_);
    }
    TEmfPathPixels(const TEmfPathPixels&) = delete;
    TEmfPathPixels& operator=(const TEmfPathPixels&) = delete;

private:
    TGdiDC& dc_;
    bool recording_;
    QRect area_;
};

bool GdiPagedFill(TGdiDC& dc) {
    if (!dc.Paged) return false;
    QPainterPath area = dc.Path;
    area.setFillRule(GdiFillRule(dc));
    return PagedShapes(dc, area, BrushSource(dc, *dc.State.Brush), dc.State.Rop2, {}, {});
}

} // namespace

bool FillPath(HDC h) {
    TGdiDC& dc = LookupDC(h);
    if (!dc.HasPath) return false;
    const TEmfPathPixels record(dc);
    if (!GdiPagedFill(dc)) {
        TSurfaceLock lock(dc);
        GdiFill(dc, lock.Image(), dc.Path, BrushSource(dc, *dc.State.Brush), dc.State.Rop2);
    }
    dc.HasPath = false;
    dc.Path = QPainterPath();
    return true;
}

bool StrokePath(HDC h) {
    TGdiDC& dc = LookupDC(h);
    if (!dc.HasPath) return false;
    const TEmfPathPixels record(dc);
    std::vector<QPolygonF> figures;
    std::vector<bool> closed;
    for (const QPolygonF& figure : dc.Path.toSubpathPolygons()) {
        figures.push_back(figure);
        closed.push_back(figure.size() > 2 && figure.isClosed());
    }
    if (!(dc.Paged && PagedShapes(dc, QPainterPath(), TPaintSource(), R2_COPYPEN, figures, closed))) {
        TSurfaceLock lock(dc);
        GdiStroke(dc, lock.Image(), figures, closed);
    }
    dc.HasPath = false;
    dc.Path = QPainterPath();
    return true;
}

bool StrokeAndFillPath(HDC h) {
    TGdiDC& dc = LookupDC(h);
    if (!dc.HasPath) return false;
    const TEmfPathPixels record(dc);
    const EmfMute mute(dc);
    if (!GdiPagedFill(dc)) {
        TSurfaceLock lock(dc);
        GdiFill(dc, lock.Image(), dc.Path, BrushSource(dc, *dc.State.Brush), dc.State.Rop2);
    }
    return StrokePath(h);
}

bool WidenPath(HDC h) {
    TGdiDC& dc = LookupDC(h);
    if (!dc.HasPath) return false;
    if (dc.State.Pen->Style == PS_NULL) return true;
    // A thin pen widens to a line of one pixel.
    const TGdiPen& pen = *dc.State.Pen;
    if (GdiPenWidthOnDevice(dc, pen) < 1) {
        TGdiPen one = pen;
        one.Width = 1;
        const auto saved = std::exchange(dc.State.Pen, std::make_shared<TGdiPen>(one));
        const QTransform world = std::exchange(dc.State.World, QTransform());
        dc.Path = GdiPenOutline(dc, dc.Path);
        dc.State.World = world;
        dc.State.Pen = saved;
    } else {
        dc.Path = GdiPenOutline(dc, dc.Path);
    }
    return true;
}

bool FlattenPath(HDC h) {
    return LookupDC(h).HasPath;
}

// ---- Text ----

namespace {

struct TGdiTextLayout {
    QString Text;
    QFont Face;
    int Width = 0, Ascent = 0, Descent = 0;
    double Left = 0, Baseline = 0; // of the text box, relative to the anchor
    QTransform ToDevice;           // text space (anchor at 0, 0) to device
    bool Shown = true;             // false: its glyphs would be larger than any device shows
};

TGdiTextLayout GdiLayoutText(TGdiDC& dc, int x, int y, std::string_view text) {
    TGdiTextLayout layout;
    layout.Text = QString::fromUtf8(text.data(), qsizetype(text.size()));
    layout.Face = dc.State.Font->Face;
    QTransform local;
    local.translate(x, y);
    local.rotate(-(dc.State.Font->Log.lfEscapement / 10.0));
    layout.ToDevice = local * dc.State.World;
    // Through the transform the glyphs reach Qt at the face's size times its
    // scale: no larger than a device shows.
    const double scale = std::sqrt(std::abs(layout.ToDevice.determinant()));
    if (!std::isfinite(scale) || scale * layout.Face.pixelSize() > MaxFontPixels) {
        const double fitting = std::isfinite(scale) && scale > 0 ? std::floor(MaxFontPixels / scale) : 0;
        layout.Shown = fitting >= 1;
        layout.Face.setPixelSize(int(std::clamp(fitting, 1.0, double(MaxFontPixels))));
    }
    QFontMetrics metrics(layout.Face);
    layout.Width = metrics.horizontalAdvance(layout.Text);
    layout.Ascent = metrics.ascent();
    layout.Descent = metrics.descent();
    const uint32_t align = dc.State.TextAlign;
    if ((align & TA_CENTER) == TA_CENTER) layout.Left = -layout.Width / 2;
    else if (align & TA_RIGHT) layout.Left = -layout.Width;
    if ((align & TA_BASELINE) == TA_BASELINE) layout.Baseline = 0;
    else if (align & TA_BOTTOM) layout.Baseline = -layout.Descent;
    else layout.Baseline = layout.Ascent;
    return layout;
}

} // namespace

bool TextOut(HDC h, int x, int y, std::string_view text) {
    TGdiDC& dc = LookupDC(h);
    if (EmfRecording(dc) && !dc.InPath) EmfRecordText(dc, x, y, text);
    TGdiTextLayout layout = GdiLayoutText(dc, x, y, text);
    if (!layout.Shown) return true;
    const QRectF box(layout.Left, layout.Baseline - layout.Ascent, layout.Width, layout.Ascent + layout.Descent);
    if (dc.InPath) {
        QPainterPath glyphs;
        glyphs.addText(QPointF(layout.Left, layout.Baseline), layout.Face, layout.Text);
        dc.Path.addPath(layout.ToDevice.map(glyphs));
        return true;
    }
    if (dc.Paged && PagedText(dc, layout.ToDevice, layout.Face, QPointF(layout.Left, layout.Baseline), layout.Text,
                              box, dc.State.BkMode == OPAQUE))
        return true;
    TSurfaceLock lock(dc, GdiLockArea(layout.ToDevice.mapRect(box)));
    if (dc.State.BkMode == OPAQUE) {
        QPainterPath background;
        background.addPolygon(layout.ToDevice.map(QPolygonF(box)));
        GdiFill(dc, lock.Image(), background, GdiSolidSource(dc.State.BkColor), R2_COPYPEN);
    }
    QRect area = GdiBoxOf(dc, layout.ToDevice.mapRect(box));
    if (area.isEmpty()) return true;
    QImage mask(area.size(), QImage::Format_ARGB32_Premultiplied);
    mask.fill(0);
    {
        QPainter painter(&mask);
        painter.setRenderHint(QPainter::Antialiasing, false);
        painter.setRenderHint(QPainter::TextAntialiasing, false);
        painter.translate(-area.topLeft());
        painter.setTransform(layout.ToDevice, true);
        painter.setFont(layout.Face);
        painter.setPen(Qt::black);
        painter.drawText(QPointF(layout.Left, layout.Baseline), layout.Text);
    }
    TGdiCoverage ink(area);
    ink.TakeMask(mask);
    GdiMix(dc, lock.Image(), ink, GdiSolidSource(dc.State.TextColor), R2_COPYPEN);
    return true;
}

bool GetTextExtentPoint32(HDC h, std::string_view text, TPoint& size) {
    TGdiDC& dc = LookupDC(h);
    QFontMetrics metrics(dc.State.Font->Face);
    size.X = metrics.horizontalAdvance(QString::fromUtf8(text.data(), qsizetype(text.size())));
    size.Y = metrics.ascent() + metrics.descent();
    return true;
}

bool ExtTextOut(HDC h, int x, int y, uint32_t options, const TRect* rect, std::string_view text) {
    TGdiDC& dc = LookupDC(h);
    if (!rect || !(options & (ETO_OPAQUE | ETO_CLIPPED))) return TextOut(h, x, y, text);
    const int saved = SaveDC(h);
    try {
        const QRectF area = GdiRectF(rect->Left, rect->Top, rect->Right, rect->Bottom);
        if ((options & ETO_OPAQUE) && EmfRecording(dc)) EmfRecordFill(dc, area, dc.State.BkColor);
        if ((options & ETO_OPAQUE) &&
            !(dc.Paged && PagedShapes(dc, GdiRectArea(dc, area), GdiSolidSource(dc.State.BkColor), R2_COPYPEN, {}, {}))) {
            TSurfaceLock lock(dc, GdiLockArea(GdiRectArea(dc, area).boundingRect()));
            GdiFillRect(dc, lock.Image(), area, GdiSolidSource(dc.State.BkColor));
        }
        if (options & ETO_CLIPPED) IntersectClipRect(h, rect->Left, rect->Top, rect->Right, rect->Bottom);
        TextOut(h, x, y, text);
    } catch (...) {
        RestoreDC(h, saved);
        throw;
    }
    RestoreDC(h, saved);
    return true;
}

namespace {

int GdiTextWidth(HDC h, std::string_view text) {
    TPoint size;
    GetTextExtentPoint32(h, text, size);
    return size.X;
}

// The lines of a multi-line DrawText: breaks at CR LF, CR or LF; with word
// break a line wider than width is wrapped after its last fitting blank (a
// word wider than the width keeps a line of its own).
std::vector<std::string_view> GdiDrawTextLines(HDC h, std::string_view text, int width, bool wordBreak) {
    std::vector<std::string_view> lines;
    size_t start = 0;
    while (start <= text.size()) {
        size_t end = text.find_first_of("\r\n", start);
        const std::string_view line = text.substr(start, end == std::string_view::npos ? text.npos : end - start);
        if (!wordBreak) {
            lines.push_back(line);
        } else {
            std::string_view rest = line;
            while (!rest.empty() && GdiTextWidth(h, rest) > width) {
                size_t cut = std::string_view::npos;
                for (size_t blank = rest.find(' '); blank != std::string_view::npos; blank = rest.find(' ', blank + 1)) {
                    if (GdiTextWidth(h, rest.substr(0, blank)) > width && cut != std::string_view::npos) break;
                    cut = blank;
                }
                if (cut == std::string_view::npos) break;
                lines.push_back(rest.substr(0, cut));
                rest = rest.substr(cut + 1);
                while (!rest.empty() && rest.front() == ' ') rest.remove_prefix(1);
            }
            lines.push_back(rest);
        }
        if (end == std::string_view::npos) break;
        if (text[end] == '\r' && end + 1 < text.size() && text[end + 1] == '\n') ++end;
        start = end + 1;
    }
    return lines;
}

} // namespace

int DrawText(HDC h, std::string_view text, TRect* rect, uint32_t format) {
    if (!rect) return 0;
    if (!(format & DT_SINGLELINE)) {
        TEXTMETRIC metrics;
        GetTextMetrics(h, metrics);
        const std::vector<std::string_view> lines =
            GdiDrawTextLines(h, text, rect->Right - rect->Left, (format & DT_WORDBREAK) != 0);
        const int height = int(lines.size()) * metrics.tmHeight;
        if (format & DT_CALCRECT) {
            int widest = 0;
            for (const std::string_view line : lines) widest = std::max(widest, GdiTextWidth(h, line));
            if (!(format & DT_WORDBREAK) || widest > rect->Right - rect->Left) rect->Right = rect->Left + widest;
            rect->Bottom = rect->Top + height;
            return height;
        }
        const int saved = SaveDC(h);
        try {
            if (!(format & DT_NOCLIP)) IntersectClipRect(h, rect->Left, rect->Top, rect->Right, rect->Bottom);
            const uint32_t align = SetTextAlign(h, TA_TOP | TA_LEFT);
            int y = rect->Top;
            for (const std::string_view line : lines) {
                const int width = GdiTextWidth(h, line);
                int x = rect->Left;
                if (format & DT_CENTER) x = (rect->Left + rect->Right - width) / 2;
                else if (format & DT_RIGHT) x = rect->Right - width;
                if (!line.empty()) TextOut(h, x, y, line);
                y += metrics.tmHeight;
            }
            SetTextAlign(h, align);
        } catch (...) {
            RestoreDC(h, saved);
            throw;
        }
        RestoreDC(h, saved);
        return height;
    }
    TPoint size;
    GetTextExtentPoint32(h, text, size);
    if (format & DT_CALCRECT) {
        rect->Right = rect->Left + size.X;
        rect->Bottom = rect->Top + size.Y;
        return size.Y;
    }
    int x = rect->Left, y = rect->Top;
    if (format & DT_CENTER) x = (rect->Left + rect->Right - size.X) / 2;
    else if (format & DT_RIGHT) x = rect->Right - size.X;
    if (format & DT_VCENTER) y = (rect->Top + rect->Bottom - size.Y) / 2;
    else if (format & DT_BOTTOM) y = rect->Bottom - size.Y;
    const uint32_t align = SetTextAlign(h, TA_TOP | TA_LEFT);
    ExtTextOut(h, x, y, (format & DT_NOCLIP) ? 0 : ETO_CLIPPED, rect, text);
    SetTextAlign(h, align);
    return size.Y;
}

bool GetTextMetrics(HDC h, TEXTMETRIC& tm) {
    TGdiDC& dc = LookupDC(h);
    const QFont& face = dc.State.Font->Face;
    QFontMetrics metrics(face);
    const LOGFONT& log = dc.State.Font->Log;
    tm = TEXTMETRIC{};
    tm.tmAscent = metrics.ascent();
    tm.tmDescent = metrics.descent();
    tm.tmHeight = tm.tmAscent + tm.tmDescent;
    tm.tmInternalLeading = std::max(0, tm.tmHeight - face.pixelSize());
    tm.tmExternalLeading = std::max(0, metrics.leading());
    tm.tmAveCharWidth = metrics.averageCharWidth();
    tm.tmMaxCharWidth = metrics.maxWidth();
    tm.tmWeight = log.lfWeight == 0 ? FW_NORMAL : log.lfWeight;
    tm.tmItalic = log.lfItalic;
    tm.tmUnderlined = log.lfUnderline;
    tm.tmStruckOut = log.lfStrikeOut;
    tm.tmCharSet = log.lfCharSet;
    return true;
}

bool GetOutlineTextMetrics(HDC h, OUTLINETEXTMETRIC& otm) {
    TGdiDC& dc = LookupDC(h);
    otm = OUTLINETEXTMETRIC{};
    GetTextMetrics(h, otm.otmTextMetrics);
    const QFont& face = dc.State.Font->Face;
    QFontMetrics metrics(face);
    QRawFont raw = QRawFont::fromFont(face);
    otm.otmEMSquare = raw.isValid() ? uint32_t(std::lround(raw.unitsPerEm())) : 2048;
    otm.otmAscent = metrics.ascent();
    otm.otmDescent = -metrics.descent();
    otm.otmsCapEmHeight = uint32_t(std::lround(metrics.capHeight()));
    otm.otmsXHeight = uint32_t(metrics.xHeight());
    otm.otmsStrikeoutSize = std::max(1, metrics.lineWidth());
    otm.otmsStrikeoutPosition = metrics.strikeOutPos();
    otm.otmsUnderscoreSize = std::max(1, metrics.lineWidth());
    otm.otmsUnderscorePosition = -metrics.underlinePos();
    otm.otmLineGap = std::max(0, metrics.leading());
    return true;
}

} // namespace korvo

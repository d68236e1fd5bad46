// Drawing on the page of a printer context as vectors: shapes, text and
// transfers become steps of the page, with the pen, brush, clip and
// transform they were drawn with, and go to the device (a PDF or a printer)
// as paths, glyphs and images. Drawing whose result depends on the pixels
// below it is left to the pixel-exact canvas, which then paints the page
// in its image (see GdiPaged.cpp). Pixel conventions follow the canvas:
// fills cover the pixels whose centres are inside, strokes run through
// pixel centres.
#include <QPainter>

#include <algorithm>
#include <cmath>
#include <utility>

#include "platform/gdi/GdiPagedDraw.h"
#include "platform/gdi/GdiPaint.h"

namespace korvo::gdi {

namespace {

// Images held by the kept steps of a page, at most; past it the steps go to
// the device at once.
constexpr int64_t kPagedHeldImageBytes = int64_t(16) << 20;

enum class TPagedMix { Skip, Paint, NeedsPixels };

TGdiPagedDoc* PagedVectorDoc(TGdiDC& dc) {
    TGdiPagedDoc* doc = dc.Paged.get();
    return doc && doc->InPage && doc->Page.isNull() ? doc : nullptr;
}

// State changes cost a device such as a PDF writer a new graphics state:
// the painter's is changed only when it differs.
void PagedIdentity(QPainter& painter) {
    if (painter.transform().type() != QTransform::TxNone) painter.resetTransform();
}

void PagedTransform(QPainter& painter, const QTransform& transform) {
    if (painter.transform() != transform) painter.setTransform(transform);
}

void PagedRecord(TGdiDC& dc, TGdiPagedDoc& doc, const QRectF& bounds, std::function<void(QPainter&)> draw,
                 int64_t heldBytes = 0) {
    doc.Steps.push_back(TPagedStep{dc.State.Clip, bounds, std::move(draw)});
    doc.HeldBytes += heldBytes;
    if (doc.HeldBytes > kPagedHeldImageBytes) {
        PlayPagedSteps(doc, *doc.Painter);
        doc.Flushed = true;
    }
}

// A mix of the canvas gives the same pixel on any destination.
bool PagedRop2Constant(int rop2) {
    return MixRop2(rop2, 0, 0) == MixRop2(rop2, 0, ~0u) && MixRop2(rop2, ~0u, 0) == MixRop2(rop2, ~0u, ~0u);
}

// A raster operation of a transfer that never reads the destination.
bool PagedRop3Constant(uint32_t rop) {
    const uint32_t table = (rop >> 16) & 0xFF;
    return ((table >> 1) & 0x55) == (table & 0x55);
}

TPagedMix PagedSolidMix(int rop2, uint32_t pixel, QColor& color) {
    if (rop2 == R2_NOP) return TPagedMix::Skip;
    if (!PagedRop2Constant(rop2)) return TPagedMix::NeedsPixels;
    color = QColor::fromRgb(MixRop2(rop2, pixel, 0));
    return TPagedMix::Paint;
}

TPagedMix PagedBrush(const TPaintSource& source, int rop2, QBrush& brush) {
    if (source.Kind == TPaintSource::TKind::None || rop2 == R2_NOP) return TPagedMix::Skip;
    if (source.Kind == TPaintSource::TKind::Solid) {
        QColor color;
        const TPagedMix mix = PagedSolidMix(rop2, source.Pixel, color);
        brush = QBrush(color);
        return mix;
    }
    if (!PagedRop2Constant(rop2)) return TPagedMix::NeedsPixels;
    // The pattern or tile from the brush origin, transparent where it paints nothing.
    const QSize size = source.Kind == TPaintSource::TKind::Pattern ? QSize(8, 8) : source.Tile.size();
    if (size.isEmpty()) return TPagedMix::Skip;
    QImage texture(size, QImage::Format_ARGB32);
    for (int y = 0; y < size.height(); ++y) {
        auto* row = reinterpret_cast<uint32_t*>(texture.scanLine(y));
        for (int x = 0; x < size.width(); ++x) {
            uint32_t pixel;
            row[x] = source.At(source.Origin.X + x, source.Origin.Y + y, pixel) ? MixRop2(rop2, pixel, 0) : 0;
        }
    }
    brush = QBrush(texture);
    return TPagedMix::Paint;
}

// The context's pen; gaps is the pen of the gaps of a dashed line on an
// opaque background (NoPen otherwise).
TPagedMix PagedPen(TGdiDC& dc, QPen& pen, QPen& gaps) {
    const TGdiPen& gdiPen = *dc.State.Pen;
    gaps = QPen(Qt::NoPen);
    if (gdiPen.Style == PS_NULL) return TPagedMix::Skip;
    QColor color;
    const TPagedMix mix = PagedSolidMix(dc.State.Rop2, PixelOf(gdiPen.Color), color);
    if (mix != TPagedMix::Paint) return mix;
    const double width = GdiPenWidthOnDevice(dc, gdiPen);
    if (width > 1.0) {
        pen = QPen(color, width, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
        return TPagedMix::Paint;
    }
    pen = QPen(color, 0);
    const std::vector<int>& pattern = GdiDashPattern(gdiPen.Style);
    if (pattern.empty()) return TPagedMix::Paint;
    pen.setDashPattern(QList<qreal>(pattern.begin(), pattern.end()));
    if (dc.State.BkMode == OPAQUE) {
        QColor back;
        const TPagedMix backMix = PagedSolidMix(dc.State.Rop2, PixelOf(dc.State.BkColor), back);
        if (backMix == TPagedMix::NeedsPixels) return backMix;
        if (backMix == TPagedMix::Paint) gaps = QPen(back, 0);
    }
    return TPagedMix::Paint;
}

} // namespace

bool PagedShapes(TGdiDC& dc, const QPainterPath& area, const TPaintSource& fill, int fillRop2,
                 const std::vector<QPolygonF>& outlines, const std::vector<bool>& closed) {
    TGdiPagedDoc* doc = PagedVectorDoc(dc);
    if (!doc) return false;
    QBrush brush;
    const TPagedMix fillMix = area.isEmpty() ? TPagedMix::Skip : PagedBrush(fill, fillRop2, brush);
    QPen pen, gaps;
    const TPagedMix strokeMix = outlines.empty() ? TPagedMix::Skip : PagedPen(dc, pen, gaps);
    if (fillMix == TPagedMix::NeedsPixels || strokeMix == TPagedMix::NeedsPixels) return false;
    if (fillMix == TPagedMix::Skip && strokeMix == TPagedMix::Skip) return true;
    // Strokes run through the centres of the pixels.
    QPainterPath outline;
    if (strokeMix == TPagedMix::Paint) {
        for (size_t i = 0; i < outlines.size(); ++i) {
            if (outlines[i].isEmpty()) continue;
            outline.addPolygon(outlines[i].translated(0.5, 0.5));
            if (closed[i]) outline.closeSubpath();
        }
    }
    const QPoint origin(fill.Origin.X, fill.Origin.Y);
    bool filled = fillMix == TPagedMix::Paint;
    QRectF bounds = filled ? area.boundingRect() : QRectF();
    if (!outline.isEmpty()) {
        const double width = std::max(1.0, pen.widthF());
        bounds |= outline.boundingRect().adjusted(-width, -width, width, width);
    }
    // A closed outline with its fill goes as one path: the fill then keeps
    // to the outline's pixel centres, half a pixel inside its own edge,
    // which the outline covers.
    QPainterPath both;
    if (filled && !outline.isEmpty() && gaps.style() == Qt::NoPen &&
        std::all_of(closed.begin(), closed.end(), [](bool c) { return c; })) {
        both = outline;
        both.setFillRule(area.fillRule());
        filled = false;
    }
    PagedRecord(dc, *doc, bounds, [area, brush, origin, filled, outline, both, pen, gaps](QPainter& painter) {
        PagedIdentity(painter);
        if (filled || !both.isEmpty()) {
            if (painter.brushOrigin() != origin) painter.setBrushOrigin(origin);
            painter.setBrush(brush);
        }
        if (!both.isEmpty()) {
            painter.setPen(pen);
            painter.drawPath(both);
            return;
        }
        if (filled) {
            painter.setPen(Qt::NoPen);
            painter.drawPath(area);
        }
        if (outline.isEmpty()) return;
        painter.setBrush(Qt::NoBrush);
        if (gaps.style() != Qt::NoPen) {
            painter.setPen(gaps);
            painter.drawPath(outline);
        }
        painter.setPen(pen);
        painter.drawPath(outline);
    });
    return true;
}

bool PagedText(TGdiDC& dc, const QTransform& toDevice, const QFont& face, const QPointF& at, const QString& text,
               const QRectF& box, bool opaque) {
    TGdiPagedDoc* doc = PagedVectorDoc(dc);
    if (!doc) return false;
    const QColor ink = QColor::fromRgb(PixelOf(dc.State.TextColor)), back = QColor::fromRgb(PixelOf(dc.State.BkColor));
    // Text that is only moved goes without a transform.
    QTransform transform = toDevice;
    QPointF origin = at;
    QRectF background = box;
    if (toDevice.type() <= QTransform::TxTranslate) {
        const QPointF offset(toDevice.dx(), toDevice.dy());
        origin += offset;
        background.translate(offset);
        transform = QTransform();
    }
    // The text's box stands for its glyphs.
    const QRectF bounds = toDevice.mapRect(box);
    PagedRecord(dc, *doc, bounds, [transform, face, origin, text, ink, back, background, opaque](QPainter& painter) {
        PagedTransform(painter, transform);
        if (opaque) painter.fillRect(background, back);
        painter.setFont(face);
        painter.setPen(QPen(ink, 0));
        painter.drawText(origin, text);
    });
    return true;
}

bool PagedTransfer(TGdiDC& dest, const QRect& target, TGdiDC* src, const QRect& from, const TGdiTransfer& transfer) {
    TGdiPagedDoc* doc = PagedVectorDoc(dest);
    if (!doc || target.width() <= 0 || target.height() <= 0) return false;
    const uint32_t table = (transfer.Rop >> 16) & 0xFF;
    const bool rop = transfer.Kind == TGdiTransferKind::Rop;
    if (rop && !PagedRop3Constant(transfer.Rop)) return false;
    const bool usesSource = !rop || ((table >> 2) & 0x33) != (table & 0x33);
    const bool usesPattern = rop && ((table >> 4) & 0x0F) != (table & 0x0F);
    TPaintSource pattern;
    if (usesPattern) pattern = BrushSource(dest, *dest.State.Brush);

    if (!usesSource) {
        QPainterPath area;
        area.addPolygon(dest.State.World.map(QPolygonF(QRectF(target))));
        area.closeSubpath();
        if (transfer.Rop == PATCOPY) return PagedShapes(dest, area, pattern, R2_COPYPEN, {}, {});
        if (usesPattern && pattern.Kind != TPaintSource::TKind::Solid) return false;
        TPaintSource color;
        color.Kind = TPaintSource::TKind::Solid;
        color.Pixel = MixRop3(transfer.Rop, pattern.Pixel, 0, 0);
        return PagedShapes(dest, area, color, R2_COPYPEN, {}, {});
    }
    if (!src || src == &dest || src->Paged) return false;
    if (usesPattern && pattern.Kind != TPaintSource::TKind::Solid) return false;
    if (transfer.Kind == TGdiTransferKind::Alpha && (transfer.Blend.AlphaFormat & AC_SRC_ALPHA)) return false;
    TSurfaceLock lock(*src, true);
    const QImage& surface = lock.Image();
    if (from.isEmpty() || !surface.rect().contains(from)) return false;

    // The source as it lands on paper: the image itself for a plain copy,
    // otherwise its pixels mixed (transparent where a colour key drops them).
    const bool mono = src->Monochrome();
    QImage piece;
    QRect pieceRect;
    if (!mono && (transfer.Kind == TGdiTransferKind::Alpha || (rop && transfer.Rop == SRCCOPY))) {
        piece = surface;
        pieceRect = from;
    } else {
        piece = surface.copy(from).convertToFormat(QImage::Format_ARGB32);
        pieceRect = piece.rect();
        const uint32_t text = PixelOf(dest.State.TextColor), back = PixelOf(dest.State.BkColor);
        const uint32_t key = PixelOf(transfer.Transparent) & 0xFFFFFF;
        for (int y = 0; y < piece.height(); ++y) {
            auto* row = reinterpret_cast<uint32_t*>(piece.scanLine(y));
            for (int x = 0; x < piece.width(); ++x) {
                uint32_t s = row[x] | 0xFF000000u;
                if (mono) s = (s & 0xFFFFFF) ? back : text;
                if (rop) s = MixRop3(transfer.Rop, pattern.Pixel, s, 0);
                else if (transfer.Kind == TGdiTransferKind::Transparent && (s & 0xFFFFFF) == key) s = 0;
                row[x] = s;
            }
        }
    }
    const double opacity = transfer.Kind == TGdiTransferKind::Alpha ? transfer.Blend.SourceConstantAlpha / 255.0 : 1.0;
    const bool smooth = dest.State.StretchMode == HALFTONE;
    const QTransform world = dest.State.World;
    const QRectF to(target);
    // The step shares the source's pixels; a step over the budget goes to
    // the device before the source can change.
    PagedRecord(
        dest, *doc, world.mapRect(to),
        [piece, pieceRect, opacity, smooth, world, to](QPainter& painter) {
            PagedTransform(painter, world);
            painter.setOpacity(opacity);
            painter.setRenderHint(QPainter::SmoothPixmapTransform, smooth);
            painter.drawImage(to, piece, QRectF(pieceRect));
            painter.setOpacity(1.0);
        },
        piece.sizeInBytes());
    return true;
}

} // namespace korvo::gdi

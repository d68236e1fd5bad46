// The program's own pictures (see the header).
#include "baseui/GlyphPainting.h"

#include <QList>

namespace korvo {

// Paints small pictures in a row on one image: DrawGlyphStrip resets the painter for each cell and
// lets the caller's function paint it, with the pen and polygon helpers to hand.
void SetGlyphPen(QPainter& painter, const QColor& colour, int width, Qt::PenStyle style) {
    painter.setPen(QPen(colour, width, style, Qt::SquareCap, Qt::MiterJoin));
}

QPolygon GlyphPolygon(std::initializer_list<QPoint> points) {
    return QPolygon(QList<QPoint>(points));
}

QImage DrawGlyphStrip(int count, QColor background, const std::function<void(QPainter&, int index)>& draw) {
    QImage strip(GlyphSide * count, GlyphSide,
                 background.alpha() == 255 ? QImage::Format_RGB32 : QImage::Format_ARGB32);
    strip.fill(background);
    QPainter painter(&strip);
    for (int i = 0; i < count; ++i) {
        painter.save();
        // Set in strip coordinates, so it must come before the translation: cell 2 clips to x 32
        // .. 47.
        painter.setClipRect(i * GlyphSide, 0, GlyphSide, GlyphSide);
        painter.translate(i * GlyphSide, 0);
        painter.setBrush(Qt::NoBrush);
        SetGlyphPen(painter, QColor(GlyphInk));
        draw(painter, i);
        painter.restore();
    }
    return strip;
}

} // namespace korvo

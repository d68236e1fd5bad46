// The one style of the program's own pictures (what no icon theme has: maps,
// layers, styles, shape tools): 16 x 16 cells drawn without antialiasing,
// dark outlines and flat colours of one palette, painted side by side on a
// strip whose background colour the image lists make transparent.
#pragma once

#include <QColor>
#include <QImage>
#include <QPainter>
#include <QPolygon>

#include <functional>
#include <initializer_list>

namespace korvo {

inline constexpr int GlyphSide = 16;

// The palette.
inline constexpr QRgb GlyphInk = 0x202020;
inline constexpr QRgb GlyphRed = 0xD01010;
inline constexpr QRgb GlyphGreen = 0x109010;
inline constexpr QRgb GlyphBlue = 0x2050C0;
inline constexpr QRgb GlyphYellow = 0xF0D050;
inline constexpr QRgb GlyphOrange = 0xF09030;
inline constexpr QRgb GlyphPaper = 0xF8F8F8;
inline constexpr QRgb GlyphGrey = 0xA0A0A0;
inline constexpr QRgb GlyphSky = 0xA0D0F0;

// A square-capped, mitre-joined pen.
void SetGlyphPen(QPainter& painter, const QColor& colour, int width = 1, Qt::PenStyle style = Qt::SolidLine);
QPolygon GlyphPolygon(std::initializer_list<QPoint> points);

// count cells side by side on background; draw paints cell index with the
// painter's origin at the cell's corner and clipped to it.
QImage DrawGlyphStrip(int count, QColor background, const std::function<void(QPainter&, int index)>& draw);

} // namespace korvo

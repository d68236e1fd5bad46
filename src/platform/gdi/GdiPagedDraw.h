// Drawing on the page of a printer context as vectors (GdiPagedDraw.cpp):
// the shapes, text and transfers of the canvas become steps of the page.
// Each answers false, drawing nothing, when the context is not a page drawn
// as vectors or the drawing needs the page's pixels (a mix with them); the
// caller then paints pixels.
#pragma once

#include <QFont>
#include <QPainterPath>
#include <QPolygonF>
#include <QRect>
#include <QString>
#include <QTransform>

#include <vector>

#include "platform/gdi/GdiPaint.h"

namespace korvo::gdi {

// Fills the area (device coordinates, its own fill rule; empty for none)
// with the source and outlines the device figures with the context's pen.
bool PagedShapes(TGdiDC& dc, const QPainterPath& area, const TPaintSource& fill, int fillRop2,
                 const std::vector<QPolygonF>& outlines, const std::vector<bool>& closed);
// Text at a point of text space; box is its box there, filled with the
// background colour when opaque.
bool PagedText(TGdiDC& dc, const QTransform& toDevice, const QFont& face, const QPointF& at, const QString& text,
               const QRectF& box, bool opaque);
// A transfer of the source rectangle of src (null without a source) to the
// logical rectangle target.
bool PagedTransfer(TGdiDC& dest, const QRect& target, TGdiDC* src, const QRect& from, const TGdiTransfer& transfer);

} // namespace korvo::gdi

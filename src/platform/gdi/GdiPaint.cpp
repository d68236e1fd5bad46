// The paint primitives the drawing and transfer files of the canvas share:
// the mixes of pixels, the paint source of a brush, the paintable part of a
// surface and its clip mask, and the dash patterns and widths of pens.
#include <algorithm>
#include <cmath>

#include "platform/gdi/GdiPaint.h"

namespace korvo::gdi {

uint32_t MixRop2(int rop2, uint32_t p, uint32_t d) {
    uint32_t r;
    switch (rop2) {
    case R2_BLACK: r = 0; break;
    case R2_NOTMERGEPEN: r = ~(p | d); break;
    case R2_MASKNOTPEN: r = ~p & d; break;
    case R2_NOTCOPYPEN: r = ~p; break;
    case R2_MASKPENNOT: r = p & ~d; break;
    case R2_NOT: r = ~d; break;
    case R2_XORPEN: r = p ^ d; break;
    case R2_NOTMASKPEN: r = ~(p & d); break;
    case R2_MASKPEN: r = p & d; break;
    case R2_NOTXORPEN: r = ~(p ^ d); break;
    case R2_NOP: r = d; break;
    case R2_MERGENOTPEN: r = ~p | d; break;
    case R2_MERGEPENNOT: r = p | ~d; break;
    case R2_MERGEPEN: r = p | d; break;
    case R2_WHITE: r = 0xFFFFFFFFu; break;
    default: r = p; break;
    }
    return 0xFF000000u | (r & 0xFFFFFF);
}

uint32_t MixRop3(uint32_t rop, uint32_t p, uint32_t s, uint32_t d) {
    const uint32_t table = (rop >> 16) & 0xFF;
    uint32_t r = 0;
    for (uint32_t i = 0; i < 8; ++i) {
        if (!((table >> i) & 1)) continue;
        r |= ((i & 4) ? p : ~p) & ((i & 2) ? s : ~s) & ((i & 1) ? d : ~d);
    }
    return 0xFF000000u | (r & 0xFFFFFF);
}

TPaintSource BrushSource(TGdiDC& dc, const TGdiBrush& brush) {
    TPaintSource source;
    source.Origin = dc.State.BrushOrg;
    switch (brush.Style) {
    case BS_SOLID:
        source.Kind = TPaintSource::TKind::Solid;
        source.Pixel = PixelOf(brush.Color);
        break;
    case BS_HATCHED:
        source.Kind = TPaintSource::TKind::Pattern;
        source.Rows = brush.Rows;
        source.Fore = PixelOf(brush.Color);
        source.Back = PixelOf(dc.State.BkColor);
        source.BackTransparent = dc.State.BkMode == TRANSPARENT;
        break;
    case BS_PATTERN:
        if (brush.Monochrome && !brush.Tile.isNull()) {
            // White (1) bits take the background colour, black ones the text colour.
            source.Kind = TPaintSource::TKind::Tile;
            source.Tile = brush.Tile.copy();
            const uint32_t fore = PixelOf(dc.State.BkColor), back = PixelOf(dc.State.TextColor);
            for (int y = 0; y < source.Tile.height(); ++y) {
                auto* row = reinterpret_cast<uint32_t*>(source.Tile.scanLine(y));
                for (int x = 0; x < source.Tile.width(); ++x) row[x] = (row[x] & 0xFFFFFF) ? fore : back;
            }
        } else if (brush.Monochrome) {
            source.Kind = TPaintSource::TKind::Pattern;
            source.Rows = brush.Rows;
            source.Fore = PixelOf(dc.State.BkColor);
            source.Back = PixelOf(dc.State.TextColor);
        } else {
            source.Kind = TPaintSource::TKind::Tile;
            source.Tile = brush.Tile;
        }
        break;
    default: break;
    }
    return source;
}

QRect PaintableRect(TGdiDC& dc) {
    QRect surface(QPoint(0, 0), dc.Surface().size());
    return dc.State.Clip ? surface.intersected(dc.State.Clip->boundingRect()) : surface;
}

QImage ClipKeepMask(TGdiDC& dc, const QRect& box) {
    QImage keep(box.size(), QImage::Format_Grayscale8);
    if (!dc.State.Clip) {
        keep.fill(1);
        return keep;
    }
    keep.fill(0);
    for (const QRect& r : dc.State.Clip->intersected(box)) {
        QRect local = r.translated(-box.topLeft());
        for (int y = local.top(); y <= local.bottom(); ++y)
            std::fill_n(keep.scanLine(y) + local.left(), local.width(), uint8_t(1));
    }
    return keep;
}

const std::vector<int>& GdiDashPattern(int style) {
    static const std::vector<int> solid;
    static const std::vector<int> dash{18, 6};
    static const std::vector<int> dot{3, 3};
    static const std::vector<int> dashDot{9, 6, 3, 6};
    static const std::vector<int> dashDotDot{9, 3, 3, 3, 3, 3};
    switch (style) {
    case PS_DASH: return dash;
    case PS_DOT: return dot;
    case PS_DASHDOT: return dashDot;
    case PS_DASHDOTDOT: return dashDotDot;
    default: return solid;
    }
}

double GdiPenWidthOnDevice(TGdiDC& dc, const TGdiPen& pen) {
    const QTransform& w = dc.State.World;
    return pen.Width * std::sqrt(std::abs(w.m11() * w.m22() - w.m12() * w.m21()));
}

} // namespace korvo::gdi

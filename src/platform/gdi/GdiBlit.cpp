// Bit-block transfers between device contexts: raster operations over the
// brush pattern, the source and the destination, stretching (nearest pixel,
// or the average of the covered source pixels in HALFTONE mode when the
// image shrinks), transparent colour keys and alpha blending (constant, or
// per pixel from a premultiplied 32-bit source). The
// destination rectangle goes through the world transform, so a transfer into
// a rotated or scaled context samples its source per device pixel.
// Monochrome sources paint 0 bits in the text colour and 1 bits in the
// background colour; a colour source painted into a monochrome bitmap gives
// 1 bits where it has the source's background colour.
#include <algorithm>
#include <cmath>
#include <optional>

#include "platform/Exceptions.h"
#include "platform/gdi/GdiPaint.h"

namespace korvo {

using namespace gdi;

namespace {

enum class TGdiTransferKind { Rop, Transparent, Alpha };

struct TGdiTransfer {
    TGdiTransferKind Kind = TGdiTransferKind::Rop;
    uint32_t Rop = SRCCOPY;
    COLORREF Transparent = 0;
    BLENDFUNCTION Blend;
};

bool GdiRopUsesSource(uint32_t rop) {
    uint32_t t = (rop >> 16) & 0xFF;
    return ((t >> 2) & 0x33) != (t & 0x33);
}

bool GdiRopUsesPattern(uint32_t rop) {
    uint32_t t = (rop >> 16) & 0xFF;
    return ((t >> 4) & 0x0F) != (t & 0x0F);
}

uint32_t GdiAverage(const QImage& image, int x0, int y0, int x1, int y1) {
    uint64_t r = 0, g = 0, b = 0, n = 0;
    for (int y = y0; y < y1; ++y) {
        const auto* row = reinterpret_cast<const uint32_t*>(image.constScanLine(y));
        for (int x = x0; x < x1; ++x) {
            r += (row[x] >> 16) & 0xFF;
            g += (row[x] >> 8) & 0xFF;
            b += row[x] & 0xFF;
            ++n;
        }
    }
    if (n == 0) return 0xFF000000u;
    return 0xFF000000u | uint32_t((r + n / 2) / n) << 16 | uint32_t((g + n / 2) / n) << 8 | uint32_t((b + n / 2) / n);
}

// One channel of a blend: s (premultiplied by the source's own alpha) scaled
// by the constant alpha c over d kept by 255 - a, a the scaled source alpha.
uint32_t GdiBlendChannel(uint32_t s, uint32_t d, uint32_t c, uint32_t a) {
    return std::min<uint32_t>(255, (s * c + d * (255 - a) + 127) / 255);
}

// Where the alpha of a 32-bit pixel is: in a DIB section's fourth bytes, in
// the image's own alpha channel, or nowhere (opaque).
class TGdiAlphaChannel {
public:
    enum class TKind { None, Opaque, Dib, Premultiplied, Straight };

    static TGdiAlphaChannel Of(TGdiDC& dc) {
        TGdiAlphaChannel channel;
        if (dc.External) {
            switch (dc.External->format()) {
            case QImage::Format_ARGB32_Premultiplied: channel.kind_ = TKind::Premultiplied; break;
            case QImage::Format_ARGB32: channel.kind_ = TKind::Straight; break;
            default: channel.kind_ = TKind::Opaque; break;
            }
            return channel;
        }
        const auto& bitmap = dc.State.Bitmap;
        if (!bitmap || bitmap->Monochrome) return channel;
        if (!bitmap->Dib) {
            channel.kind_ = TKind::Opaque;
        } else if (bitmap->BitCount == 32 && ((bitmap->Masks[0] | bitmap->Masks[1] | bitmap->Masks[2]) & 0xFF000000u) == 0) {
            channel.kind_ = TKind::Dib;
            channel.bitmap_ = bitmap.get();
        }
        return channel;
    }

    bool Exists() const { return kind_ != TKind::None; }
    bool IsDib() const { return kind_ == TKind::Dib; }
    // The alpha of the pixel at (x, y) whose surface value is pixel; the
    // pixel's channels are made premultiplied where the image keeps them straight.
    uint32_t At(int x, int y, uint32_t& pixel) const {
        switch (kind_) {
        case TKind::Dib: return bitmap_->DibRow(y)[4 * x + 3];
        case TKind::Premultiplied: return qAlpha(pixel);
        case TKind::Straight: pixel = qPremultiply(pixel); return qAlpha(pixel);
        default: return 255;
        }
    }
    uint8_t* DibAlpha(int x, int y) const { return bitmap_->DibRow(y) + 4 * x + 3; }

private:
    TKind kind_ = TKind::None;
    TGdiBitmap* bitmap_ = nullptr;
};

// The bounds of the source points of a device pixel's four corners.
template <class ToSource> QRectF SourceFootprint(const ToSource& toSource, int px, int py) {
    const QPointF corners[4] = {toSource(px, py), toSource(px + 1, py), toSource(px, py + 1), toSource(px + 1, py + 1)};
    double left = corners[0].x(), right = left, top = corners[0].y(), bottom = top;
    for (const QPointF& c : corners) {
        left = std::min(left, c.x());
        right = std::max(right, c.x());
        top = std::min(top, c.y());
        bottom = std::max(bottom, c.y());
    }
    return QRectF(QPointF(left, top), QPointF(right, bottom));
}

bool GdiTransferPixels(HDC destHandle, int x, int y, int width, int height, HDC srcHandle, int sx, int sy, int sw,
                       int sh, const TGdiTransfer& transfer) {
    TGdiDC& dest = LookupDC(destHandle);
    const bool needsSource = transfer.Kind != TGdiTransferKind::Rop || GdiRopUsesSource(transfer.Rop);
    const bool needsPattern = transfer.Kind == TGdiTransferKind::Rop && GdiRopUsesPattern(transfer.Rop);
    TGdiDC* src = needsSource ? &LookupDC(srcHandle) : nullptr;
    if (width == 0 || height == 0 || (needsSource && (sw == 0 || sh == 0))) return true;

    TSurfaceLock destLock(dest);
    std::optional<TSurfaceLock> srcLock;
    QImage source;
    if (src) {
        if (src != &dest) srcLock.emplace(*src, true);
        source = src == &dest ? dest.Surface().copy() : src->Surface();
    }
    QImage& surface = destLock.Image();
    const QTransform& world = dest.State.World;
    const QPolygonF quad = world.map(QPolygonF(QRectF(x, y, width, height)));
    const QRect box = quad.boundingRect().toAlignedRect().intersected(PaintableRect(dest));
    if (box.isEmpty()) return true;
    const QTransform inverse = world.inverted();
    const QImage keep = ClipKeepMask(dest, box);
    const TPaintSource pattern = needsPattern ? BrushSource(dest, *dest.State.Brush) : TPaintSource{};
    const bool srcMono = src && src->Monochrome();
    const bool destMono = dest.Monochrome();
    const uint32_t destText = PixelOf(dest.State.TextColor), destBack = PixelOf(dest.State.BkColor);
    const uint32_t srcBack = src ? PixelOf(src->State.BkColor) & 0xFFFFFF : 0;
    const uint32_t key = PixelOf(transfer.Transparent) & 0xFFFFFF;
    const QRect sourceRect = source.isNull() ? QRect() : QRect(QPoint(0, 0), source.size());
    const bool blending = transfer.Kind == TGdiTransferKind::Alpha;
    const bool pixelAlpha = blending && (transfer.Blend.AlphaFormat & AC_SRC_ALPHA);
    const TGdiAlphaChannel srcAlpha = pixelAlpha ? TGdiAlphaChannel::Of(*src) : TGdiAlphaChannel();
    const TGdiAlphaChannel destAlpha = blending ? TGdiAlphaChannel::Of(dest) : TGdiAlphaChannel();
    if (pixelAlpha && !srcAlpha.Exists()) return false;
    const bool halftone = !blending && dest.State.StretchMode == HALFTONE;

    // Device point to source coordinates.
    auto toSource = [&](double px, double py) {
        QPointF logical = inverse.map(QPointF(px, py));
        return QPointF(sx + (logical.x() - x) / width * sw, sy + (logical.y() - y) / height * sh);
    };

    // An affine map gives every device pixel a footprint of one size: when
    // it is clearly within one source pixel no pixel is averaged.
    bool shrinks = halftone;
    if (shrinks) {
        const QRectF first = SourceFootprint(toSource, box.left(), box.top());
        shrinks = first.width() > 1.0 - 1e-9 || first.height() > 1.0 - 1e-9;
    }

    for (int py = box.top(); py <= box.bottom(); ++py) {
        auto* row = reinterpret_cast<uint32_t*>(surface.scanLine(py));
        const uint8_t* keepRow = keep.constScanLine(py - box.top());
        for (int px = box.left(); px <= box.right(); ++px) {
            if (!keepRow[px - box.left()]) continue;
            QPointF logical = inverse.map(QPointF(px + 0.5, py + 0.5));
            double u = (logical.x() - x) / width, v = (logical.y() - y) / height;
            if (u < 0 || u >= 1 || v < 0 || v >= 1) continue;
            uint32_t s = 0;
            QPoint pixel;
            if (needsSource) {
                QPointF at(sx + u * sw, sy + v * sh);
                pixel = QPoint(int(std::floor(at.x())), int(std::floor(at.y())));
                if (!sourceRect.contains(pixel)) continue;
                s = reinterpret_cast<const uint32_t*>(source.constScanLine(pixel.y()))[pixel.x()];
                if (shrinks) {
                    const QRectF footprint = SourceFootprint(toSource, px, py);
                    if (footprint.width() > 1.0 || footprint.height() > 1.0) {
                        QRect area = QRect(QPoint(int(std::floor(footprint.left())), int(std::floor(footprint.top()))),
                                           QPoint(int(std::ceil(footprint.right())) - 1, int(std::ceil(footprint.bottom())) - 1))
                                         .intersected(sourceRect);
                        if (!area.isEmpty()) s = GdiAverage(source, area.left(), area.top(), area.right() + 1, area.bottom() + 1);
                    }
                }
                if (srcMono && !destMono) s = (s & 0xFFFFFF) ? destBack : destText;
                else if (!srcMono && destMono) s = (s & 0xFFFFFF) == srcBack ? 0xFFFFFFFFu : 0xFF000000u;
            }
            const uint32_t d = row[px];
            uint32_t result;
            switch (transfer.Kind) {
            case TGdiTransferKind::Rop: {
                uint32_t p = 0;
                if (needsPattern && !pattern.At(px, py, p)) p = PixelOf(dest.State.BkColor);
                if (destMono) p = MonochromePixel(p);
                result = MixRop3(transfer.Rop, p, s, d);
                break;
            }
            case TGdiTransferKind::Transparent:
                if ((s & 0xFFFFFF) == key) continue;
                result = 0xFF000000u | s;
                break;
            default: {
                const uint32_t c = transfer.Blend.SourceConstantAlpha;
                const uint32_t sa = pixelAlpha ? srcAlpha.At(pixel.x(), pixel.y(), s) : 255;
                const uint32_t a = (sa * c + 127) / 255;
                result = 0xFF000000u | GdiBlendChannel((s >> 16) & 0xFF, (d >> 16) & 0xFF, c, a) << 16 |
                         GdiBlendChannel((s >> 8) & 0xFF, (d >> 8) & 0xFF, c, a) << 8 |
                         GdiBlendChannel(s & 0xFF, d & 0xFF, c, a);
                if (destAlpha.IsDib()) {
                    uint8_t* da = destAlpha.DibAlpha(px, py);
                    *da = uint8_t(GdiBlendChannel(sa, *da, c, a));
                }
                break;
            }
            }
            row[px] = destMono ? MonochromePixel(result) : result;
        }
    }
    return true;
}

} // namespace

bool PatBlt(HDC dc, int x, int y, int width, int height, uint32_t rop) {
    if (GdiRopUsesSource(rop)) return false;
    return GdiTransferPixels(dc, x, y, width, height, 0, 0, 0, 0, 0, TGdiTransfer{TGdiTransferKind::Rop, rop, 0, {}});
}

bool BitBlt(HDC dest, int x, int y, int width, int height, HDC src, int srcX, int srcY, uint32_t rop) {
    return GdiTransferPixels(dest, x, y, width, height, src, srcX, srcY, width, height,
                             TGdiTransfer{TGdiTransferKind::Rop, rop, 0, {}});
}

bool StretchBlt(HDC dest, int x, int y, int width, int height, HDC src, int srcX, int srcY, int srcWidth,
                int srcHeight, uint32_t rop) {
    return GdiTransferPixels(dest, x, y, width, height, src, srcX, srcY, srcWidth, srcHeight,
                             TGdiTransfer{TGdiTransferKind::Rop, rop, 0, {}});
}

bool TransparentBlt(HDC dest, int x, int y, int width, int height, HDC src, int srcX, int srcY, int srcWidth,
                    int srcHeight, COLORREF transparent) {
    if (width < 0 || height < 0 || srcWidth < 0 || srcHeight < 0) return false;
    return GdiTransferPixels(dest, x, y, width, height, src, srcX, srcY, srcWidth, srcHeight,
                             TGdiTransfer{TGdiTransferKind::Transparent, 0, transparent, {}});
}

bool AlphaBlend(HDC dest, int x, int y, int width, int height, HDC src, int srcX, int srcY, int srcWidth,
                int srcHeight, BLENDFUNCTION blend) {
    if (width < 0 || height < 0 || srcWidth < 0 || srcHeight < 0 || blend.BlendOp != AC_SRC_OVER) return false;
    const QSize surface = LookupDC(src).Surface().size();
    if (srcX < 0 || srcY < 0 || int64_t(srcX) + srcWidth > surface.width() || int64_t(srcY) + srcHeight > surface.height())
        return false;
    return GdiTransferPixels(dest, x, y, width, height, src, srcX, srcY, srcWidth, srcHeight,
                             TGdiTransfer{TGdiTransferKind::Alpha, 0, 0, blend});
}

} // namespace korvo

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
#include <atomic>
#include <climits>
#include <cmath>
#include <optional>
#include <vector>

#include "platform/Exceptions.h"
#include "platform/gdi/GdiPagedDraw.h"
#include "platform/gdi/GdiPaint.h"

namespace korvo {

using namespace gdi;

namespace {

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

// A footprint wider than this covers more than one source pixel; the margin
// keeps rounding from averaging a one-to-one transfer's neighbours.
constexpr double kOnePixel = 1.0 + 1e-9;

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

// Where a transfer takes its source from: the destination rectangle (logical
// units) onto the source rectangle, both seen through the inverse world transform.
struct TGdiBlitGeometry {
    int X, Y, Width, Height;
    int SX, SY, SW, SH;
    QTransform Inverse;

    // A device point in source coordinates.
    QPointF ToSource(double px, double py) const {
        const QPointF logical = Inverse.map(QPointF(px, py));
        return QPointF(SX + (logical.x() - X) / Width * SW, SY + (logical.y() - Y) / Height * SH);
    }
};

// What every device pixel of a transfer shares: the box it paints, the clip,
// the pattern, the colour conversions and the blend.
struct TGdiTransferJob {
    const TGdiTransfer& Transfer;
    TGdiDC& Dest;
    QImage& Surface;
    QRect Box;
    QImage Keep;
    TPaintSource Pattern;
    bool NeedsSource = false, NeedsPattern = false, SrcMono = false, DestMono = false, PixelAlpha = false;
    uint32_t DestText = 0, DestBack = 0, SrcBack = 0, Key = 0;
    TGdiAlphaChannel SrcAlpha, DestAlpha;
};

// The source of each device pixel through any world transform: its centre
// mapped back on its own, and in HALFTONE mode when the image shrinks the
// average of the source pixels under its four corners.
class TMappedSampler {
public:
    TMappedSampler(const TGdiBlitGeometry& geometry, const QImage& source, bool needsSource, bool shrinks)
        : g_(geometry), source_(source), rect_(source.isNull() ? QRect() : QRect(QPoint(0, 0), source.size())),
          needsSource_(needsSource), shrinks_(shrinks) {}

    bool BeginRow(int) { return true; }

    // False where the device pixel takes nothing.
    bool At(int px, int py, uint32_t& s, QPoint& pixel) const {
        const QPointF logical = g_.Inverse.map(QPointF(px + 0.5, py + 0.5));
        const double u = (logical.x() - g_.X) / g_.Width, v = (logical.y() - g_.Y) / g_.Height;
        if (u < 0 || u >= 1 || v < 0 || v >= 1) return false;
        if (!needsSource_) return true;
        const QPointF at(g_.SX + u * g_.SW, g_.SY + v * g_.SH);
        pixel = QPoint(int(std::floor(at.x())), int(std::floor(at.y())));
        if (!rect_.contains(pixel)) return false;
        s = reinterpret_cast<const uint32_t*>(source_.constScanLine(pixel.y()))[pixel.x()];
        if (shrinks_) {
            const QRectF footprint = SourceFootprint([this](double x, double y) { return g_.ToSource(x, y); }, px, py);
            if (footprint.width() > kOnePixel || footprint.height() > kOnePixel) {
                const QRect area =
                    QRect(QPoint(int(std::floor(footprint.left())), int(std::floor(footprint.top()))),
                          QPoint(int(std::ceil(footprint.right())) - 1, int(std::ceil(footprint.bottom())) - 1))
                        .intersected(rect_);
                if (!area.isEmpty()) s = GdiAverage(source_, area.left(), area.top(), area.right() + 1, area.bottom() + 1);
            }
        }
        return true;
    }

private:
    const TGdiBlitGeometry& g_;
    const QImage& source_;
    QRect rect_;
    bool needsSource_;
    bool shrinks_;
};

// One axis of a transfer whose world transform only scales and moves: for
// each device column (or row) of the box, the source column it takes, and
// the span of source columns under the pixel for HALFTONE averaging. The
// values are the general path's, computed once per column instead of once per pixel.
struct TAxisTable {
    std::vector<int> Source;     // the nearest source index; kOutside where nothing is painted
    std::vector<int> Lo, Hi;     // the averaged span, clamped to the source; Lo > Hi when empty
    std::vector<uint8_t> Wide;   // the footprint is more than one source pixel across
    int MaxSpan = 0;
    int SpanLo = INT_MAX, SpanHi = INT_MIN; // the union of the spans
    static constexpr int kOutside = INT_MIN;

    // The columns (or rows) first to first + count - 1 of the box.
    template <class Map> void Build(int first, int count, int sourceSize, bool needsSource, const Map& map) {
        Source.assign(size_t(count), kOutside);
        Lo.assign(size_t(count), 0);
        Hi.assign(size_t(count), -1);
        Wide.assign(size_t(count), 0);
        for (int i = 0; i < count; ++i) {
            const int d = first + i;
            const double u = map.Unit(d + 0.5);
            if (u < 0 || u >= 1) continue;
            int source = 0;
            if (needsSource) {
                source = int(std::floor(map.At(u)));
                if (source < 0 || source >= sourceSize) continue;
            }
            Source[size_t(i)] = source;
            const double a = map.Edge(d), b = map.Edge(d + 1);
            const double left = std::min(a, b), right = std::max(a, b);
            Wide[size_t(i)] = right - left > kOnePixel;
            const int from = int(std::floor(left)), to = int(std::ceil(right)) - 1;
            const int lo = std::max(std::min(from, to), 0), hi = std::min(std::max(from, to), sourceSize - 1);
            if (lo > hi) continue;
            Lo[size_t(i)] = lo;
            Hi[size_t(i)] = hi;
            MaxSpan = std::max(MaxSpan, hi - lo + 1);
            SpanLo = std::min(SpanLo, lo);
            SpanHi = std::max(SpanHi, hi);
        }
    }
};

// The device coordinates of one axis to source coordinates, as the general
// path computes them (a scaling inverse maps each axis on its own): Unit as
// a fraction of the destination rectangle, At the source coordinate of such
// a fraction, Edge the source coordinate of a pixel's edge.
struct TAxisMap {
    const TGdiBlitGeometry& G;
    bool Vertical;

    double Logical(double d) const {
        const QPointF p = G.Inverse.map(Vertical ? QPointF(0.5, d) : QPointF(d, 0.5));
        return Vertical ? p.y() : p.x();
    }
    double Unit(double d) const {
        return Vertical ? (Logical(d) - G.Y) / G.Height : (Logical(d) - G.X) / G.Width;
    }
    double At(double u) const { return Vertical ? G.SY + u * G.SH : G.SX + u * G.SW; }
    double Edge(int d) const {
        return Vertical ? G.SY + (Logical(d) - G.Y) / G.Height * G.SH : G.SX + (Logical(d) - G.X) / G.Width * G.SW;
    }
};

// Source pixels summed with one addition: red, green and blue in 21-bit
// fields of a 64-bit word. Spans of up to kMaxAveraged pixels cannot carry
// from one field into the next.
constexpr int kMaxAveraged = 4096;

inline uint64_t PackedRgb(uint32_t p) {
    return uint64_t((p >> 16) & 0xFF) << 42 | uint64_t((p >> 8) & 0xFF) << 21 | (p & 0xFF);
}

// The rows of an RGB32 image.
struct TImageRows {
    const QImage& Image;
    using TPixel = uint32_t;
    const uint32_t* Row(int y) const { return reinterpret_cast<const uint32_t*>(Image.constScanLine(y)); }
    uint32_t Color(const uint32_t* row, int x) const { return row[x]; }
    uint64_t Packed(const uint32_t* row, int x) const { return PackedRgb(row[x]); }
};

// The rows of an 8-bit DIB section read in place, through its colour table.
struct TIndexedRows {
    TGdiBitmap& Bitmap;
    std::array<uint32_t, 256> Colors{};
    std::array<uint64_t, 256> Sums{};
    using TPixel = uint8_t;

    explicit TIndexedRows(TGdiBitmap& bitmap) : Bitmap(bitmap) {
        std::array<uint8_t, 256> indices;
        for (int i = 0; i < 256; ++i) indices[size_t(i)] = uint8_t(i);
        DecodeDibRow(indices.data(), 256, bitmap.RowLayout(), Colors.data());
        for (size_t i = 0; i < 256; ++i) Sums[i] = PackedRgb(Colors[i]);
    }
    const uint8_t* Row(int y) const { return Bitmap.DibRow(y); }
    uint32_t Color(const uint8_t* row, int x) const { return Colors[row[x]]; }
    uint64_t Packed(const uint8_t* row, int x) const { return Sums[row[x]]; }
};

// The source of each device pixel when the world transform only scales and
// moves: the same pixels as TMappedSampler, from the per-axis tables, and
// the HALFTONE averages from column sums over the row's span of source rows.
template <class Rows> class TAxisSampler {
public:
    TAxisSampler(const TAxisTable& columns, const TAxisTable& rows, const Rows& source, bool needsSource,
                 bool shrinks, const QRect& box)
        : columns_(columns), rows_(rows), source_(source), needsSource_(needsSource), shrinks_(shrinks),
          left_(box.left()), top_(box.top()) {
        if (shrinks_ && columns_.SpanLo <= columns_.SpanHi) sums_.resize(size_t(columns_.SpanHi - columns_.SpanLo + 1));
    }

    bool BeginRow(int py) {
        const size_t r = size_t(py - top_);
        sy_ = rows_.Source[r];
        if (sy_ == TAxisTable::kOutside) return false;
        if (!needsSource_) return true;
        row_ = source_.Row(sy_);
        tall_ = rows_.Wide[r] != 0;
        lo_ = rows_.Lo[r];
        hi_ = rows_.Hi[r];
        if (shrinks_ && lo_ <= hi_ && (lo_ != summedLo_ || hi_ != summedHi_)) SumColumns();
        return true;
    }

    bool At(int px, int, uint32_t& s, QPoint& pixel) {
        const size_t c = size_t(px - left_);
        const int sx = columns_.Source[c];
        if (sx == TAxisTable::kOutside) return false;
        if (!needsSource_) return true;
        pixel = QPoint(sx, sy_);
        s = source_.Color(row_, sx);
        if (shrinks_ && (tall_ || columns_.Wide[c]) && lo_ <= hi_ && columns_.Lo[c] <= columns_.Hi[c])
            s = Average(columns_.Lo[c], columns_.Hi[c]);
        return true;
    }

private:
    // The packed sums of each source column over the rows lo_ to hi_.
    void SumColumns() {
        summedLo_ = lo_;
        summedHi_ = hi_;
        const int first = columns_.SpanLo, count = int(sums_.size());
        rowStarts_.clear();
        for (int y = lo_; y <= hi_; ++y) rowStarts_.push_back(source_.Row(y) + first);
        // Column by column: the table look-ups of one column stay in registers.
        const size_t rowCount = rowStarts_.size();
        for (int x = 0; x < count; ++x) {
            uint64_t sum = 0;
            for (size_t r = 0; r < rowCount; ++r) sum += source_.Packed(rowStarts_[r], x);
            sums_[size_t(x)] = sum;
        }
    }

    // The rounded mean of the span's pixels; the division by a multiply
    // that is exact for sums below 2^21 and spans below 2^21 pixels.
    uint32_t Average(int lo, int hi) {
        uint64_t sum = 0;
        for (int x = lo; x <= hi; ++x) sum += sums_[size_t(x - columns_.SpanLo)];
        const uint64_t n = uint64_t(hi - lo + 1) * uint64_t(hi_ - lo_ + 1);
        if (n != divisor_) {
            divisor_ = n;
            reciprocal_ = (uint64_t(1) << 42) / n + 1;
        }
        const auto mean = [&](int shift) {
            return uint32_t((((sum >> shift) & 0x1FFFFF) + n / 2) * reciprocal_ >> 42);
        };
        return 0xFF000000u | mean(42) << 16 | mean(21) << 8 | mean(0);
    }

    const TAxisTable& columns_;
    const TAxisTable& rows_;
    const Rows& source_;
    bool needsSource_;
    bool shrinks_;
    int left_, top_;
    int sy_ = 0;
    const typename Rows::TPixel* row_ = nullptr;
    bool tall_ = false;
    int lo_ = 0, hi_ = -1;
    int summedLo_ = 0, summedHi_ = -1;
    std::vector<uint64_t> sums_;
    std::vector<const typename Rows::TPixel*> rowStarts_;
    uint64_t divisor_ = 0, reciprocal_ = 0;
};

std::atomic<bool> gAxisTransfers{true};

} // namespace

void gdi::SetAxisAlignedTransfers(bool enabled) {
    gAxisTransfers = enabled;
}

namespace {

// Every device pixel of the box painted from its sampled source pixel.
template <class Sampler> void GdiTransferBox(const TGdiTransferJob& job, Sampler& sampler) {
    const TGdiTransfer& transfer = job.Transfer;
    const QRect& box = job.Box;
    const bool plainCopy = transfer.Kind == TGdiTransferKind::Rop && transfer.Rop == SRCCOPY;
    for (int py = box.top(); py <= box.bottom(); ++py) {
        if (!sampler.BeginRow(py)) continue;
        auto* row = reinterpret_cast<uint32_t*>(job.Surface.scanLine(py));
        const uint8_t* keepRow = job.Keep.constScanLine(py - box.top());
        for (int px = box.left(); px <= box.right(); ++px) {
            if (!keepRow[px - box.left()]) continue;
            uint32_t s = 0;
            QPoint pixel;
            if (!sampler.At(px, py, s, pixel)) continue;
            if (job.NeedsSource) {
                if (job.SrcMono && !job.DestMono) s = (s & 0xFFFFFF) ? job.DestBack : job.DestText;
                else if (!job.SrcMono && job.DestMono) s = (s & 0xFFFFFF) == job.SrcBack ? 0xFFFFFFFFu : 0xFF000000u;
            }
            uint32_t result;
            if (plainCopy) {
                result = 0xFF000000u | s;
            } else {
                const uint32_t d = row[px];
                switch (transfer.Kind) {
                case TGdiTransferKind::Rop: {
                    uint32_t p = 0;
                    if (job.NeedsPattern && !job.Pattern.At(px, py, p)) p = PixelOf(job.Dest.State.BkColor);
                    if (job.DestMono) p = MonochromePixel(p);
                    result = MixRop3(transfer.Rop, p, s, d);
                    break;
                }
                case TGdiTransferKind::Transparent:
                    if ((s & 0xFFFFFF) == job.Key) continue;
                    result = 0xFF000000u | s;
                    break;
                default: {
                    const uint32_t c = transfer.Blend.SourceConstantAlpha;
                    const uint32_t sa = job.PixelAlpha ? job.SrcAlpha.At(pixel.x(), pixel.y(), s) : 255;
                    const uint32_t a = (sa * c + 127) / 255;
                    result = 0xFF000000u | GdiBlendChannel((s >> 16) & 0xFF, (d >> 16) & 0xFF, c, a) << 16 |
                             GdiBlendChannel((s >> 8) & 0xFF, (d >> 8) & 0xFF, c, a) << 8 |
                             GdiBlendChannel(s & 0xFF, d & 0xFF, c, a);
                    if (job.DestAlpha.IsDib()) {
                        uint8_t* da = job.DestAlpha.DibAlpha(px, py);
                        *da = uint8_t(GdiBlendChannel(sa, *da, c, a));
                    }
                    break;
                }
                }
            }
            row[px] = job.DestMono ? MonochromePixel(result) : result;
        }
    }
}

// A copy between colour surfaces whose world transform moves by whole pixels
// without stretching: device pixel (x, y) takes source pixel (x + dx, y + dy),
// made opaque, as the per-axis tables give it; the kept rectangles of the
// clip are copied row by row. False when the transfer is not such a copy.
bool GdiPlainRowCopy(TGdiDC& dest, TGdiDC* src, QImage& surface, const TGdiBlitGeometry& g, const QRect& box,
                     const TGdiTransfer& transfer) {
    if (transfer.Kind != TGdiTransferKind::Rop || transfer.Rop != SRCCOPY || !src || src == &dest) return false;
    if (g.Width <= 0 || g.Height <= 0 || g.Width != g.SW || g.Height != g.SH) return false;
    if (g.Inverse.type() > QTransform::TxTranslate || dest.Monochrome() || src->Monochrome()) return false;
    const double tx = g.Inverse.dx(), ty = g.Inverse.dy();
    if (tx != std::floor(tx) || ty != std::floor(ty) || std::fabs(tx) > INT_MAX / 2 || std::fabs(ty) > INT_MAX / 2)
        return false;
    if (!src->External && src->State.Bitmap->Dib && src->State.Bitmap->BitCount == 8) return false;
    TSurfaceLock srcLock(*src, true);
    const QImage& source = src->Surface();
    if (source.depth() != 32 || surface.depth() != 32) return false;
    const int dx = int(tx) - g.X + g.SX, dy = int(ty) - g.Y + g.SY;
    // The device pixels of the destination rectangle that have a source pixel.
    const QRect area = box.intersected(QRect(g.X - int(tx), g.Y - int(ty), g.Width, g.Height))
                           .intersected(QRect(QPoint(-dx, -dy), source.size()));
    const auto copy = [&](const QRect& r) {
        // The width is read once: the stores could change a QRect in memory,
        // and a bound read again each pixel keeps the loop from vectorising.
        const int width = r.width();
        for (int y = r.top(); y <= r.bottom(); ++y) {
            const auto* from = reinterpret_cast<const uint32_t*>(source.constScanLine(y + dy)) + r.left() + dx;
            auto* to = reinterpret_cast<uint32_t*>(surface.scanLine(y)) + r.left();
            for (int i = 0; i < width; ++i) to[i] = 0xFF000000u | from[i];
        }
    };
    if (area.isEmpty()) return true;
    if (!dest.State.Clip) {
        copy(area);
    } else {
        for (const QRect& r : dest.State.Clip->intersected(area)) copy(r);
    }
    return true;
}

bool GdiTransferPixels(HDC destHandle, int x, int y, int width, int height, HDC srcHandle, int sx, int sy, int sw,
                       int sh, const TGdiTransfer& transfer) {
    TGdiDC& dest = LookupDC(destHandle);
    const bool needsSource = transfer.Kind != TGdiTransferKind::Rop || GdiRopUsesSource(transfer.Rop);
    const bool needsPattern = transfer.Kind == TGdiTransferKind::Rop && GdiRopUsesPattern(transfer.Rop);
    TGdiDC* src = needsSource ? &LookupDC(srcHandle) : nullptr;
    if (width == 0 || height == 0 || (needsSource && (sw == 0 || sh == 0))) return true;
    if (dest.Paged && PagedTransfer(dest, QRect(x, y, width, height), src, QRect(sx, sy, sw, sh), transfer))
        return true;

    const QTransform& world = dest.State.World;
    const QPolygonF quad = world.map(QPolygonF(QRectF(x, y, width, height)));
    const QRect box = quad.boundingRect().toAlignedRect().intersected(PaintableRect(dest));
    if (box.isEmpty()) return true;
    // A copy within the context reads beyond the box.
    TSurfaceLock destLock(dest, src == &dest ? QRect(QPoint(0, 0), dest.SurfaceSize()) : box);
    QImage& surface = destLock.Image();
    const TGdiBlitGeometry geometry{x, y, width, height, sx, sy, sw, sh, world.inverted()};
    if (gAxisTransfers && GdiPlainRowCopy(dest, src, surface, geometry, box, transfer)) return true;

    TGdiTransferJob job{transfer, dest, surface, box, ClipKeepMask(dest, box), {}};
    job.NeedsSource = needsSource;
    job.NeedsPattern = needsPattern;
    if (needsPattern) job.Pattern = BrushSource(dest, *dest.State.Brush);
    job.SrcMono = src && src->Monochrome();
    job.DestMono = dest.Monochrome();
    job.DestText = PixelOf(dest.State.TextColor);
    job.DestBack = PixelOf(dest.State.BkColor);
    job.SrcBack = src ? PixelOf(src->State.BkColor) & 0xFFFFFF : 0;
    job.Key = PixelOf(transfer.Transparent) & 0xFFFFFF;
    const bool blending = transfer.Kind == TGdiTransferKind::Alpha;
    job.PixelAlpha = blending && (transfer.Blend.AlphaFormat & AC_SRC_ALPHA);
    if (job.PixelAlpha) job.SrcAlpha = TGdiAlphaChannel::Of(*src);
    if (blending) job.DestAlpha = TGdiAlphaChannel::Of(dest);
    if (job.PixelAlpha && !job.SrcAlpha.Exists()) return false;
    const bool halftone = !blending && dest.State.StretchMode == HALFTONE;
    const QSize sourceSize = src ? src->SurfaceSize() : QSize();

    // An affine map gives every device pixel a footprint of one size: when
    // it is within one source pixel no pixel is averaged.
    bool shrinks = halftone;
    if (shrinks) {
        const QRectF first = SourceFootprint([&](double px, double py) { return geometry.ToSource(px, py); },
                                             box.left(), box.top());
        shrinks = first.width() > kOnePixel || first.height() > kOnePixel;
    }

    // A scaling world transform maps columns and rows on their own.
    if (gAxisTransfers && geometry.Inverse.type() <= QTransform::TxScale) {
        TAxisTable columns, rows;
        const TAxisMap across{geometry, false}, down{geometry, true};
        columns.Build(box.left(), box.width(), sourceSize.width(), needsSource, across);
        rows.Build(box.top(), box.height(), sourceSize.height(), needsSource, down);
        if (!shrinks || int64_t(columns.MaxSpan) * rows.MaxSpan <= kMaxAveraged) {
            const auto run = [&](const auto& source) {
                TAxisSampler sampler(columns, rows, source, needsSource, shrinks, box);
                GdiTransferBox(job, sampler);
            };
            if (!src) {
                run(TImageRows{surface});
            } else if (src != &dest && !src->External && src->State.Bitmap->Dib && src->State.Bitmap->BitCount == 8) {
                run(TIndexedRows(*src->State.Bitmap));
            } else if (src == &dest) {
                const QImage copy = surface.copy();
                run(TImageRows{copy});
            } else {
                TSurfaceLock srcLock(*src, true);
                run(TImageRows{src->Surface()});
            }
            return true;
        }
    }

    std::optional<TSurfaceLock> srcLock;
    QImage source;
    if (src) {
        if (src != &dest) srcLock.emplace(*src, true);
        source = src == &dest ? surface.copy() : src->Surface();
    }
    TMappedSampler sampler(geometry, source, needsSource, shrinks);
    GdiTransferBox(job, sampler);
    return true;
}

} // namespace

namespace {

// A transfer into a metafile context is recorded as the pixels it left.
bool GdiTransferRecorded(HDC destHandle, int x, int y, int width, int height, HDC srcHandle, int sx, int sy, int sw,
                         int sh, const TGdiTransfer& transfer) {
    const bool done = GdiTransferPixels(destHandle, x, y, width, height, srcHandle, sx, sy, sw, sh, transfer);
    TGdiDC& dest = LookupDC(destHandle);
    if (done && EmfRecording(dest)) {
        const QRectF area = dest.State.World.mapRect(QRectF(x, y, width, height).normalized());
        EmfRecordPixels(dest, area.toAlignedRect());
    }
    return done;
}

} // namespace

bool PatBlt(HDC dc, int x, int y, int width, int height, uint32_t rop) {
    if (GdiRopUsesSource(rop)) return false;
    return GdiTransferRecorded(dc, x, y, width, height, 0, 0, 0, 0, 0, TGdiTransfer{TGdiTransferKind::Rop, rop, 0, {}});
}

bool BitBlt(HDC dest, int x, int y, int width, int height, HDC src, int srcX, int srcY, uint32_t rop) {
    return GdiTransferRecorded(dest, x, y, width, height, src, srcX, srcY, width, height,
                             TGdiTransfer{TGdiTransferKind::Rop, rop, 0, {}});
}

bool StretchBlt(HDC dest, int x, int y, int width, int height, HDC src, int srcX, int srcY, int srcWidth,
                int srcHeight, uint32_t rop) {
    return GdiTransferRecorded(dest, x, y, width, height, src, srcX, srcY, srcWidth, srcHeight,
                             TGdiTransfer{TGdiTransferKind::Rop, rop, 0, {}});
}

bool TransparentBlt(HDC dest, int x, int y, int width, int height, HDC src, int srcX, int srcY, int srcWidth,
                    int srcHeight, COLORREF transparent) {
    if (width < 0 || height < 0 || srcWidth < 0 || srcHeight < 0) return false;
    return GdiTransferRecorded(dest, x, y, width, height, src, srcX, srcY, srcWidth, srcHeight,
                             TGdiTransfer{TGdiTransferKind::Transparent, 0, transparent, {}});
}

bool AlphaBlend(HDC dest, int x, int y, int width, int height, HDC src, int srcX, int srcY, int srcWidth,
                int srcHeight, BLENDFUNCTION blend) {
    if (width < 0 || height < 0 || srcWidth < 0 || srcHeight < 0 || blend.BlendOp != AC_SRC_OVER) return false;
    const QSize surface = LookupDC(src).SurfaceSize();
    if (srcX < 0 || srcY < 0 || int64_t(srcX) + srcWidth > surface.width() || int64_t(srcY) + srcHeight > surface.height())
        return false;
    return GdiTransferRecorded(dest, x, y, width, height, src, srcX, srcY, srcWidth, srcHeight,
                             TGdiTransfer{TGdiTransferKind::Alpha, 0, 0, blend});
}

} // namespace korvo

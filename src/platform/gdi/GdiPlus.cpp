// The antialiased drawing objects over QPainter. A graphics object opens a
// painter on its context's surface for each call only, so that it never
// holds a second painter on an image.
#include "platform/gdi/GdiPlus.h"

#include <QFontMetricsF>
#include <QPainter>

#include <cstring>

#include "platform/Exceptions.h"
#include "platform/gdi/GdiObjects.h"

namespace korvo::gdiplus {

Color Color::FromCOLORREF(COLORREF color, uint8_t alpha) {
    COLORREF rgb = ColorToRGB(color);
    return Color(alpha, GetRValue(rgb), GetGValue(rgb), GetBValue(rgb));
}

Font::Font(std::string_view family, float size, int style, Unit unit) : size_(size) {
    LOGFONT log; // the same face substitutions as the aliased fonts
    log.lfFaceName = std::string(family);
    log.lfHeight = -1;
    face_ = gdi::FaceOf(log);
    face_.setStyleHint(QFont::SansSerif);
    double pixels = unit == UnitPoint ? size * 96.0 / 72.0 : size;
    face_.setPixelSize(std::max(1, int(std::lround(pixels))));
    face_.setWeight((style & FontStyleBold) ? QFont::Bold : QFont::Normal);
    face_.setItalic(style & FontStyleItalic);
    face_.setUnderline(style & FontStyleUnderline);
    face_.setStrikeOut(style & FontStyleStrikeout);
    face_.setStyleStrategy(QFont::PreferAntialias);
}

HatchBrush::HatchBrush(HatchStyle style, Color fore, Color back) : tile_(8, 8, QImage::Format_ARGB32) {
    // The same cells as the aliased hatch brushes.
    HBRUSH hatch = CreateHatchBrush(int(style), 0);
    auto rows = gdi::LookupBrush(hatch)->Rows;
    DeleteObject(hatch);
    for (int y = 0; y < 8; ++y)
        for (int x = 0; x < 8; ++x)
            tile_.setPixel(x, y, ((rows[size_t(y)] >> (7 - x)) & 1) ? fore.Argb : back.Argb);
}

QBrush HatchBrush::ToQBrush(const QTransform& world) const {
    QBrush brush(tile_);
    // Hatches stay on the device grid whatever the transform.
    brush.setTransform(world.inverted());
    return brush;
}

Status Pen::SetDashPattern(const float* lengths, int count) {
    if (!lengths || count <= 0 || count % 2) return InvalidParameter;
    pattern_.assign(lengths, lengths + count);
    style_ = DashStyleCustom;
    return Ok;
}

QPen Pen::ToQPen() const {
    QPen pen(color_.ToQColor(), width_);
    pen.setCapStyle(Qt::FlatCap);
    pen.setJoinStyle(Qt::MiterJoin);
    static const QList<qreal> kPatterns[] = {{}, {3, 1}, {1, 1}, {3, 1, 1, 1}, {3, 1, 1, 1, 1, 1}};
    if (style_ == DashStyleCustom) {
        QList<qreal> dashes(pattern_.begin(), pattern_.end());
        pen.setDashPattern(dashes);
    } else if (style_ != DashStyleSolid) {
        pen.setDashPattern(kPatterns[style_]);
    }
    return pen;
}

GraphicsPath::GraphicsPath(FillMode mode) {
    path_.setFillRule(mode == FillModeWinding ? Qt::WindingFill : Qt::OddEvenFill);
}

void GraphicsPath::AddLine(PointF a, PointF b) {
    PointF points[2] = {a, b};
    AddLines(points, 2);
}

void GraphicsPath::AddLines(const PointF* points, int count) {
    if (count <= 0) return;
    if (newFigure_ || path_.elementCount() == 0) path_.moveTo(points[0].X, points[0].Y);
    else path_.lineTo(points[0].X, points[0].Y);
    for (int i = 1; i < count; ++i) path_.lineTo(points[i].X, points[i].Y);
    newFigure_ = false;
}

void GraphicsPath::AddPolygon(const PointF* points, int count) {
    if (count < 2) return;
    path_.moveTo(points[0].X, points[0].Y);
    for (int i = 1; i < count; ++i) path_.lineTo(points[i].X, points[i].Y);
    path_.closeSubpath();
    newFigure_ = true;
}

Region::Region(const RectF& rect) {
    QPainterPath path;
    path.addRect(rect.X, rect.Y, rect.Width, rect.Height);
    area_ = path;
}

Region::Region(HRGN region) {
    QPainterPath path;
    path.addRegion(gdi::LookupRegion(region)->Area);
    area_ = path;
}

Bitmap::Bitmap(const BITMAPINFO* info, const void* bits) {
    if (!info || !bits) throw EInvalidArgument("A bitmap needs DIB information and bits");
    void* section = nullptr;
    HBITMAP dib = CreateDIBSection(0, info, DIB_RGB_COLORS, &section, nullptr, 0);
    auto bitmap = gdi::LookupBitmap(dib);
    std::memcpy(section, bits, size_t(bitmap->Stride) * size_t(bitmap->Surface.height()));
    bitmap->LoadShadow();
    image_ = bitmap->Surface.convertToFormat(QImage::Format_ARGB32);
    DeleteObject(dib);
}

Bitmap::Bitmap(int width, int height) : image_(width, height, QImage::Format_ARGB32) {
    if (image_.isNull()) throw EInvalidArgument("Bad bitmap size");
    image_.fill(0);
}

Status Bitmap::GetPixel(int x, int y, Color* color) const {
    if (!color || !image_.valid(x, y)) return InvalidParameter;
    *color = Color::FromArgb(image_.pixel(x, y));
    return Ok;
}

Status ImageAttributes::SetColorKey(Color low, Color high) {
    key_ = std::make_pair(low, high);
    return Ok;
}

Status ImageAttributes::SetRemapTable(int count, const ColorMap* map) {
    if (count < 0 || (count > 0 && !map)) return InvalidParameter;
    remap_.assign(map, map + count);
    return Ok;
}

QImage ImageAttributes::Apply(const QImage& source) const {
    QImage image = source.convertToFormat(QImage::Format_ARGB32);
    auto within = [](uint32_t p, uint32_t low, uint32_t high) {
        for (int shift : {16, 8, 0}) {
            uint32_t c = (p >> shift) & 0xFF;
            if (c < ((low >> shift) & 0xFF) || c > ((high >> shift) & 0xFF)) return false;
        }
        return true;
    };
    for (int y = 0; y < image.height(); ++y) {
        auto* row = reinterpret_cast<uint32_t*>(image.scanLine(y));
        for (int x = 0; x < image.width(); ++x) {
            uint32_t p = row[x];
            // The remap applies first (the first matching entry), the key to its result.
            for (const ColorMap& entry : remap_)
                if (entry.oldColor.Argb == p) {
                    p = entry.newColor.Argb;
                    break;
                }
            if (key_ && within(p, key_->first.Argb, key_->second.Argb)) p = 0;
            row[x] = p;
        }
    }
    return image;
}

Graphics::Graphics(HDC dc) : dc_(dc) {
    gdi::TGdiDC& context = gdi::LookupDC(dc);
    if (context.State.Clip) {
        QPainterPath area;
        area.addRegion(*context.State.Clip);
        clip_ = area;
    }
}

template <class Paint>
Status Graphics::PaintWith(Paint&& paint) {
    gdi::TGdiDC& context = gdi::LookupDC(dc_);
    gdi::TSurfaceLock lock(context);
    QPainter painter(&lock.Image());
    painter.setRenderHint(QPainter::Antialiasing, smoothing_ == SmoothingModeAntiAlias);
    bool aliasedText = textHint_ == TextRenderingHintSingleBitPerPixel || textHint_ == TextRenderingHintSingleBitPerPixelGridFit;
    painter.setRenderHint(QPainter::TextAntialiasing, !aliasedText);
    if (clip_) painter.setClipPath(*clip_);
    painter.setTransform(world_);
    paint(painter);
    return status_ = Ok;
}

Status Graphics::SetTextRenderingHint(TextRenderingHint hint) {
    textHint_ = hint;
    return Ok;
}

Status Graphics::SetSmoothingMode(SmoothingMode mode) {
    smoothing_ = mode;
    return Ok;
}

Status Graphics::TranslateTransform(float dx, float dy, MatrixOrder order) {
    QTransform t = QTransform::fromTranslate(dx, dy);
    world_ = order == MatrixOrderPrepend ? t * world_ : world_ * t;
    return Ok;
}

Status Graphics::RotateTransform(float angle, MatrixOrder order) {
    QTransform t;
    t.rotate(angle);
    world_ = order == MatrixOrderPrepend ? t * world_ : world_ * t;
    return Ok;
}

Status Graphics::ScaleTransform(float sx, float sy, MatrixOrder order) {
    QTransform t = QTransform::fromScale(sx, sy);
    world_ = order == MatrixOrderPrepend ? t * world_ : world_ * t;
    return Ok;
}

Status Graphics::SetTransform(const Matrix& matrix) {
    world_ = matrix.ToQTransform();
    return Ok;
}

Status Graphics::ResetTransform() {
    world_.reset();
    return Ok;
}

Status Graphics::SetClip(const Region& region, CombineMode mode) {
    if (!region.Area()) {
        if (mode == CombineModeReplace || mode == CombineModeUnion) clip_.reset();
        return Ok;
    }
    // Clip areas are kept in device pixels.
    QPainterPath area = world_.map(*region.Area());
    if (mode == CombineModeReplace || !clip_) {
        if (mode == CombineModeExclude) {
            QPainterPath all;
            all.addRect(-1e7, -1e7, 2e7, 2e7);
            clip_ = all.subtracted(area);
        } else {
            clip_ = area;
        }
        return Ok;
    }
    switch (mode) {
    case CombineModeIntersect: clip_ = clip_->intersected(area); break;
    case CombineModeUnion: clip_ = clip_->united(area); break;
    case CombineModeXor: clip_ = clip_->united(area).subtracted(clip_->intersected(area)); break;
    case CombineModeExclude: clip_ = clip_->subtracted(area); break;
    default: return InvalidParameter;
    }
    return Ok;
}

Status Graphics::SetClip(const RectF& rect, CombineMode mode) { return SetClip(Region(rect), mode); }

Status Graphics::SetClip(HRGN region, CombineMode mode) {
    // Regions are in device pixels already.
    QTransform saved = world_;
    world_.reset();
    Status status = SetClip(Region(region), mode);
    world_ = saved;
    return status;
}

Status Graphics::ResetClip() {
    clip_.reset();
    return Ok;
}

namespace {

QRectF GdiPlusTextBox(std::string_view text, const Font& font, const PointF& origin, const StringFormat* format) {
    QFontMetricsF metrics(font.Face());
    double width = metrics.horizontalAdvance(QString::fromUtf8(text.data(), qsizetype(text.size())));
    double height = metrics.ascent() + metrics.descent();
    auto offset = [](StringAlignment a, double size) {
        return a == StringAlignmentFar ? -size : a == StringAlignmentCenter ? -size / 2 : 0.0;
    };
    StringAlignment h = format ? format->GetAlignment() : StringAlignmentNear;
    StringAlignment v = format ? format->GetLineAlignment() : StringAlignmentNear;
    return QRectF(origin.X + offset(h, width), origin.Y + offset(v, height), width, height);
}

} // namespace

Status Graphics::MeasureString(std::string_view text, const Font& font, const PointF& origin,
                               const StringFormat* format, RectF* box) const {
    if (!box) return InvalidParameter;
    QRectF r = GdiPlusTextBox(text, font, origin, format);
    *box = RectF{float(r.x()), float(r.y()), float(r.width()), float(r.height())};
    return Ok;
}

Status Graphics::DrawString(std::string_view text, const Font& font, const PointF& origin, const StringFormat* format,
                            const Brush& brush) {
    QRectF box = GdiPlusTextBox(text, font, origin, format);
    return PaintWith([&](QPainter& painter) {
        QPainterPath glyphs;
        glyphs.addText(QPointF(box.left(), box.top() + QFontMetricsF(font.Face()).ascent()), font.Face(),
                       QString::fromUtf8(text.data(), qsizetype(text.size())));
        bool aliased = textHint_ == TextRenderingHintSingleBitPerPixel ||
                       textHint_ == TextRenderingHintSingleBitPerPixelGridFit;
        painter.setRenderHint(QPainter::Antialiasing, !aliased);
        painter.fillPath(glyphs, brush.ToQBrush(painter.transform()));
    });
}

Status Graphics::FillRectangle(const Brush& brush, const RectF& rect) {
    return PaintWith([&](QPainter& painter) {
        painter.fillRect(QRectF(rect.X, rect.Y, rect.Width, rect.Height), brush.ToQBrush(painter.transform()));
    });
}

Status Graphics::FillPolygon(const Brush& brush, const PointF* points, int count) {
    GraphicsPath path;
    path.AddPolygon(points, count);
    return FillPath(brush, path);
}

Status Graphics::FillPath(const Brush& brush, const GraphicsPath& path) {
    return PaintWith([&](QPainter& painter) { painter.fillPath(path.Path(), brush.ToQBrush(painter.transform())); });
}

Status Graphics::DrawPath(const Pen& pen, const GraphicsPath& path) {
    return PaintWith([&](QPainter& painter) { painter.strokePath(path.Path(), pen.ToQPen()); });
}

Status Graphics::DrawLine(const Pen& pen, PointF a, PointF b) {
    GraphicsPath path;
    path.AddLine(a, b);
    return DrawPath(pen, path);
}

Status Graphics::DrawImage(const Bitmap& image, const RectF& dest, float srcX, float srcY, float srcWidth,
                           float srcHeight, Unit unit, const ImageAttributes* attributes) {
    if (unit != UnitPixel) return InvalidParameter;
    QImage source = attributes ? attributes->Apply(image.Image()) : image.Image();
    return PaintWith([&](QPainter& painter) {
        painter.drawImage(QRectF(dest.X, dest.Y, dest.Width, dest.Height), source,
                          QRectF(srcX, srcY, srcWidth, srcHeight));
    });
}

} // namespace korvo::gdiplus

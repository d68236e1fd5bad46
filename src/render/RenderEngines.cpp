// The GDI+ render engine: sorted caches of fonts, pens and brushes searched
// by binary search, antialiased text, and the prepared (undrawn) shape paths.
#include "render/RenderEngines.h"

#include <vector>

#include "base/ZeSysUtils.h"

namespace korvo {

namespace {

// Equal, greater, less.
int CompareRenderDouble(double a, double b) {
    if (a == b) return 0;
    return a > b ? 1 : -1;
}

template <class Item>
const typename Item::TKey& RenderKeyOf(void* item) {
    return static_cast<Item*>(static_cast<TObject*>(item))->Key;
}

int CompareRenderKeys(const TGpFontCacheItem::TKey& a, const TGpFontCacheItem::TKey& b) {
    if (int c = CompareFontInfo(a.Font, b.Font)) return c;
    if (int c = CompareRenderDouble(a.PixelsPerMetre, b.PixelsPerMetre)) return c;
    return CompareRenderDouble(a.Scale, b.Scale);
}

int CompareRenderKeys(const TGpPenCacheItem::TKey& a, const TGpPenCacheItem::TKey& b) {
    if (int c = ComparePenInfo(a.Pen, b.Pen)) return c;
    if (int c = CompareRenderDouble(a.PixelsPerMetre, b.PixelsPerMetre)) return c;
    return CompareRenderDouble(a.Scale, b.Scale);
}

int CompareRenderKeys(const TGpBrushCacheItem::TKey& a, const TGpBrushCacheItem::TKey& b) {
    return CompareBrushInfo(a.Brush, b.Brush);
}

// The item of key in a cache sorted by key, made and inserted on a miss.
template <class Item>
Item& RenderCacheLookup(TRefObjectList& cache, const typename Item::TKey& key) {
    using TKey = typename Item::TKey;
    int index = 0;
    const bool found = ListBinarySearch(
        cache, [](void* item) -> void* { return const_cast<TKey*>(&RenderKeyOf<Item>(item)); },
        [](void* a, void* b) { return CompareRenderKeys(*static_cast<TKey*>(a), *static_cast<TKey*>(b)); },
        const_cast<TKey*>(&key), index);
    if (found) return *static_cast<Item*>(cache.Get(index));
    Item* item = new Item(key);
    cache.Insert(index, item);
    return *item;
}

// Pixel size of a text of the font: Round(pixelsPerMetre x Size x factor x
// 0.0254 / 72 x ZoomFactor).
int32_t RenderTextPixels(const TFontInfo& font, double factor, double scale, double pixelsPerMetre) {
    return RoundGraphicPixels(pixelsPerMetre *
                             (font.Size * factor * 0.0254 / 72 * ZoomFactor(scale, font.ForZoomScale)));
}

std::vector<gdiplus::PointF> RenderPointsF(const TPoint* points, int32_t count) {
    std::vector<gdiplus::PointF> result(static_cast<size_t>(count));
    for (int32_t i = 0; i < count; ++i) result[size_t(i)] = {float(points[i].X), float(points[i].Y)};
    return result;
}

} // namespace

uint8_t RenderEngineBrushAlpha(uint8_t transparency) {
    return transparency == 0 ? 255 : uint8_t(255 - 255 / transparency);
}

// ---- Cache items

TGpFontCacheItem::TGpFontCacheItem(const TKey& key) : Key(key) {
    const TFontInfo& info = key.Font;
    const int32_t pixels = RenderTextPixels(info, 1, key.Scale, key.PixelsPerMetre);
    int style = gdiplus::FontStyleRegular;
    if (info.Style & fsBold) style |= gdiplus::FontStyleBold;
    if (info.Style & fsItalic) style |= gdiplus::FontStyleItalic;
    if (info.Style & fsUnderline) style |= gdiplus::FontStyleUnderline;
    if (info.Style & fsStrikeOut) style |= gdiplus::FontStyleStrikeout;
    font_ = std::make_unique<gdiplus::Font>(info.Name, float(pixels), style, gdiplus::UnitPixel);
    brush_ = std::make_unique<gdiplus::SolidBrush>(gdiplus::Color::FromCOLORREF(info.Color));
    format_ = std::make_unique<gdiplus::StringFormat>();
    format_->SetAlignment(gdiplus::StringAlignmentNear);
    format_->SetLineAlignment(gdiplus::StringAlignmentFar);
}

TGpPenCacheItem::TGpPenCacheItem(const TKey& key) : Key(key) {
    const TPenInfo& info = key.Pen;
    pen_ = std::make_unique<gdiplus::Pen>(gdiplus::Color::FromCOLORREF(info.Color), 1.0f);
    pen_->SetWidth(float(key.PixelsPerMetre * PenWidthToPaper(info, key.Scale)));
    static const float kDash[] = {15, 7};
    static const float kDot[] = {4, 4};
    switch (info.Style) {
    case 1:
        pen_->SetDashStyle(gdiplus::DashStyleDash);
        pen_->SetDashPattern(kDash, 2);
        break;
    case 2:
        pen_->SetDashStyle(gdiplus::DashStyleDot);
        pen_->SetDashPattern(kDot, 2);
        break;
    case 3: pen_->SetDashStyle(gdiplus::DashStyleDashDot); break;
    case 4: pen_->SetDashStyle(gdiplus::DashStyleDashDotDot); break;
    default: break;
    }
}

TGpBrushCacheItem::TGpBrushCacheItem(const TKey& key) : Key(key) {
    const TBrushInfo& info = key.Brush;
    const gdiplus::Color colour = gdiplus::Color::FromCOLORREF(info.Color, RenderEngineBrushAlpha(info.Transparency));
    if (info.Style >= 2 && info.Style <= kBrushStyleLastHatch)
        brush_ = std::make_unique<gdiplus::HatchBrush>(gdiplus::HatchStyle(info.Style - 2),
                                                        gdiplus::Color::FromCOLORREF(info.HatchColor), colour);
    else
        brush_ = std::make_unique<gdiplus::SolidBrush>(colour);
}

// ---- TGdiPlusRenderEngine

TGdiPlusRenderEngine::TGdiPlusRenderEngine(TCanvas& canvas) : canvas_(&canvas) {}

TGdiPlusRenderEngine::~TGdiPlusRenderEngine() {
    canvas_ = nullptr;
}

ComPtr<IRenderEngine> CreateGdiPlusRenderEngine(TCanvas& canvas) {
    return ComPtr<IRenderEngine>(new TGdiPlusRenderEngine(canvas));
}

TGpFontCacheItem& TGdiPlusRenderEngine::FontItem(const TFontInfo& font, double pixelsPerMetre, double scale) {
    return RenderCacheLookup<TGpFontCacheItem>(fontCache_, {font, pixelsPerMetre, scale});
}

TGpPenCacheItem* TGdiPlusRenderEngine::PenItem(const TPenInfo& pen, double pixelsPerMetre, double scale) {
    if (pen.Style == kPenStyleClear) return nullptr;
    return &RenderCacheLookup<TGpPenCacheItem>(penCache_, {pen, pixelsPerMetre, scale});
}

TGpBrushCacheItem* TGdiPlusRenderEngine::BrushItem(const TBrushInfo& brush) {
    if (brush.Style == kBrushStyleClear) return nullptr;
    return &RenderCacheLookup<TGpBrushCacheItem>(brushCache_, {brush});
}

void TGdiPlusRenderEngine::PaintPoints(const TDevPoints& points, const TPenInfo& pen, const TBrushInfo& brush,
                                       double scale, double pixelsPerMetre) {
    TSavedDC saved(canvas_->Handle());
    const TGpBrushCacheItem* brushItem = BrushItem(brush);
    const TGpPenCacheItem* penItem = PenItem(pen, pixelsPerMetre, scale);
    // The engine declines polygons: the paths are made and dropped undrawn.
    if (brushItem || penItem) {
        gdiplus::GraphicsPath polygons;
        const TPolyPointList& parts = points.Polygons();
        const TPoint* at = parts.Points();
        for (int32_t i = 0; i < parts.PartCount(); at += parts.PartCounts()[i++]) {
            const auto figure = RenderPointsF(at, parts.PartCounts()[i]);
            polygons.AddPolygon(figure.data(), int(figure.size()));
        }
    }
    if (penItem) {
        gdiplus::GraphicsPath lines;
        const TPolyPointList& parts = points.Polylines();
        const TPoint* at = parts.Points();
        for (int32_t i = 0; i < parts.PartCount(); at += parts.PartCounts()[i++]) {
            const auto figure = RenderPointsF(at, parts.PartCounts()[i]);
            lines.StartFigure();
            lines.AddLines(figure.data(), int(figure.size()));
        }
    }
}

void TGdiPlusRenderEngine::PaintText(std::string_view text, const TFontInfo& font, uint32_t flags,
                                     TColor backColor, const TPoint& position, float angle, double scale,
                                     double pixelsPerMetre) {
    const HDC dc = canvas_->Handle();
    TSavedDC saved(dc);
    gdiplus::Graphics graphics(dc);
    graphics.SetTextRenderingHint(gdiplus::TextRenderingHintAntiAlias);

    // The canvas's clip rectangle, or the context's clip region when it has one.
    TRect clipBox;
    GetClipBox(dc, clipBox);
    gdiplus::Region clip(gdiplus::RectF{float(clipBox.Left), float(clipBox.Top), float(clipBox.Right - clipBox.Left),
                                        float(clipBox.Bottom - clipBox.Top)});
    const HRGN region = CreateRectRgn(0, 0, 0, 0);
    if (GetClipRgn(dc, region) == 1) clip = gdiplus::Region(region);
    DeleteObject(region);
    graphics.SetClip(clip, gdiplus::CombineModeReplace);

    const TGpFontCacheItem& item = FontItem(font, pixelsPerMetre, scale);
    const int32_t height = RenderTextPixels(font, item.TextHeightFactor, scale, pixelsPerMetre);
    const gdiplus::PointF origin{float(-(1 - item.TextHeightFactor) * height), 0};
    graphics.TranslateTransform(float(position.X), float(position.Y), gdiplus::MatrixOrderPrepend);
    graphics.RotateTransform(angle, gdiplus::MatrixOrderPrepend);
    if (flags & kRenderTextOpaque) {
        gdiplus::RectF box;
        graphics.MeasureString(text, item.Font(), origin, &item.Format(), &box);
        graphics.FillRectangle(gdiplus::SolidBrush(gdiplus::Color::FromCOLORREF(backColor)), box);
    }
    graphics.DrawString(text, item.Font(), origin, &item.Format(), item.Brush());
}

} // namespace korvo

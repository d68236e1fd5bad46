// Render engines: optional painters that a device info consults before it
// paints. An engine that paints text takes the text painters' texts; one that
// paints polygons takes the shapes instead of TDevPoints::Paint.
//
// TGdiPlusRenderEngine draws antialiased, rotated text with the GDI+ objects
// on a canvas. It declines polygons: PaintPoints only prepares its paths and
// PaintDoublePoints does nothing. Fonts, pens and brushes are made once per
// key and kept, sorted by key, until the engine goes (one paint pass).
// Main thread only, one canvas per engine.
#pragma once

#include <cstdint>
#include <memory>
#include <string_view>

#include "base/RefObjects.h"
#include "platform/gdi/Canvas.h"
#include "platform/gdi/GdiPlus.h"
#include "render/GraphicUtils.h"
#include "render/GraphicUtilsDevPoints.h"

namespace korvo {

// Scale is the paint scale (paper length per world length), PixelsPerMetre
// the device's horizontal resolution.
struct IRenderEngine : IUnknown {
    virtual bool PaintsPolygons() = 0;
    virtual bool PaintsText() = 0;
    // Fills and outlines a device point buffer.
    virtual void PaintPoints(const TDevPoints& points, const TPenInfo& pen, const TBrushInfo& brush, double scale,
                             double pixelsPerMetre) = 0;
    virtual void PaintDoublePoints(const TDoubleDevPoints& points, const TPenInfo& pen, const TBrushInfo& brush,
                                   double scale, double pixelsPerMetre) = 0;
    // Text at position (device pixels), turned by angle degrees (clockwise on
    // the downward Y axis). Flag 1 fills the text's box with backColor first.
    virtual void PaintText(std::string_view text, const TFontInfo& font, uint32_t flags, TColor backColor,
                           const TPoint& position, float angle, double scale, double pixelsPerMetre) = 0;
    // The implementing object.
    virtual TObject* GetObject() = 0;

protected:
    ~IRenderEngine() = default;
};

constexpr uint32_t kRenderTextOpaque = 1;

// A font made for one font record at one resolution and scale.
class TGpFontCacheItem : public TRefObject {
public:
    struct TKey {
        TFontInfo Font;
        double PixelsPerMetre = 0;
        double Scale = 0;
    };
    explicit TGpFontCacheItem(const TKey& key);

    const TKey Key;
    const double TextHeightFactor = 0.76;
    const gdiplus::Font& Font() const { return *font_; }
    const gdiplus::SolidBrush& Brush() const { return *brush_; }
    const gdiplus::StringFormat& Format() const { return *format_; }

private:
    std::unique_ptr<gdiplus::Font> font_;
    std::unique_ptr<gdiplus::SolidBrush> brush_; // the opaque font colour
    std::unique_ptr<gdiplus::StringFormat> format_;
};

// A pen made for one pen record at one resolution and scale.
class TGpPenCacheItem : public TRefObject {
public:
    struct TKey {
        TPenInfo Pen;
        double PixelsPerMetre = 0;
        double Scale = 0;
    };
    explicit TGpPenCacheItem(const TKey& key);

    const TKey Key;
    const gdiplus::Pen& Pen() const { return *pen_; }

private:
    std::unique_ptr<gdiplus::Pen> pen_;
};

// A solid or hatch brush made for one brush record.
class TGpBrushCacheItem : public TRefObject {
public:
    struct TKey {
        TBrushInfo Brush;
    };
    explicit TGpBrushCacheItem(const TKey& key);

    const TKey Key;
    const gdiplus::Brush& Brush() const { return *brush_; }

private:
    std::unique_ptr<gdiplus::Brush> brush_;
};

class TGdiPlusRenderEngine final : public TRefObject, public IRenderEngine {
public:
    explicit TGdiPlusRenderEngine(TCanvas& canvas);

    KORVO_FORWARD_IUNKNOWN(TRefObject)

    bool PaintsPolygons() override { return false; }
    bool PaintsText() override { return true; }
    // Prepares the paths of the polygons and polylines; draws nothing.
    void PaintPoints(const TDevPoints& points, const TPenInfo& pen, const TBrushInfo& brush, double scale,
                     double pixelsPerMetre) override;
    // Nothing.
    void PaintDoublePoints(const TDoubleDevPoints&, const TPenInfo&, const TBrushInfo&, double, double) override {}
    // Antialiased, clipped by the context's clip; the context's state is
    // restored also when drawing raises.
    void PaintText(std::string_view text, const TFontInfo& font, uint32_t flags, TColor backColor,
                   const TPoint& position, float angle, double scale, double pixelsPerMetre) override;
    TObject* GetObject() override { return this; }

    TCanvas* Canvas() const { return canvas_; }
    // The cached item of a key, made on the first request. A clear pen or a
    // clear brush has none (null).
    TGpFontCacheItem& FontItem(const TFontInfo& font, double pixelsPerMetre, double scale);
    TGpPenCacheItem* PenItem(const TPenInfo& pen, double pixelsPerMetre, double scale);
    TGpBrushCacheItem* BrushItem(const TBrushInfo& brush);
    const TRefObjectList& FontCache() const { return fontCache_; }
    const TRefObjectList& PenCache() const { return penCache_; }
    const TRefObjectList& BrushCache() const { return brushCache_; }

protected:
    ~TGdiPlusRenderEngine() override;

private:
    TCanvas* canvas_;
    TRefObjectList fontCache_{true};
    TRefObjectList penCache_{true};
    TRefObjectList brushCache_{true};
};

// A new engine on canvas (not owned; it must outlive the engine) with empty caches.
ComPtr<IRenderEngine> CreateGdiPlusRenderEngine(TCanvas& canvas);

// The alpha of a brush colour for Transparency t: 255 for 0, else 255 - 255 div t.
uint8_t RenderEngineBrushAlpha(uint8_t transparency);

} // namespace korvo

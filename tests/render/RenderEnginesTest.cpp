// The GDI+ render engine: its caches and their keys, the prepared shape
// paths that draw nothing, and antialiased text painted into images, probed
// by the bounds of its ink.
#include <gtest/gtest.h>

#include <QImage>

#include <cmath>
#include <vector>

#include "gdi/GdiTestImage.h"
#include "render/RenderEngines.h"

namespace korvo {
namespace {

using test::TGdiTestImage;

constexpr double kEnginePixelsPerMetre = 96 / 0.0254;
constexpr COLORREF kEngineWhite = RGB(255, 255, 255);
constexpr COLORREF kEngineYellow = RGB(255, 255, 0);

TGdiPlusRenderEngine& EngineOf(const ComPtr<IRenderEngine>& engine) {
    return *static_cast<TGdiPlusRenderEngine*>(engine->GetObject());
}

TEST(GdiPlusRenderEngineTest, AnswersItPaintsTextButNotPolygons) {
    TGdiTestImage image(10, 10);
    TCanvas canvas(image.DC);
    ComPtr<IRenderEngine> engine = CreateGdiPlusRenderEngine(canvas);
    EXPECT_FALSE(engine->PaintsPolygons());
    EXPECT_TRUE(engine->PaintsText());
    EXPECT_EQ(EngineOf(engine).Canvas(), &canvas);
    EXPECT_EQ(EngineOf(engine).FontCache().Count(), 0);
}

TEST(GdiPlusRenderEngineTest, CachesMakeOneItemPerKeyInKeyOrder) {
    TGdiTestImage image(10, 10);
    TCanvas canvas(image.DC);
    ComPtr<IRenderEngine> engine = CreateGdiPlusRenderEngine(canvas);
    TGdiPlusRenderEngine& gp = EngineOf(engine);

    const TFontInfo font = InitFontInfo();
    TGpFontCacheItem& large = gp.FontItem(font, kEnginePixelsPerMetre, 2);
    TGpFontCacheItem& small = gp.FontItem(font, kEnginePixelsPerMetre, 1);
    EXPECT_EQ(&gp.FontItem(font, kEnginePixelsPerMetre, 2), &large);
    ASSERT_EQ(gp.FontCache().Count(), 2);
    EXPECT_EQ(gp.FontCache().Get(0), &small);
    EXPECT_EQ(gp.FontCache().Get(1), &large);
    // 10 points at 96 dpi: 13 pixels; twice the scale: 27.
    EXPECT_EQ(small.Font().GetSize(), 13);
    EXPECT_EQ(large.Font().GetSize(), 27);
    EXPECT_EQ(small.Format().GetAlignment(), gdiplus::StringAlignmentNear);
    EXPECT_EQ(small.Format().GetLineAlignment(), gdiplus::StringAlignmentFar);
    // The font order ignores the case of the name.
    TFontInfo upper = font;
    upper.Name = "ARIAL";
    EXPECT_EQ(&gp.FontItem(upper, kEnginePixelsPerMetre, 1), &small);

    // Clear pens and brushes have no items; painting points with them adds none.
    EXPECT_EQ(gp.PenItem(MakePenInfo(kPenStyleClear, 0, 4, 1, 1), kEnginePixelsPerMetre, 1), nullptr);
    EXPECT_EQ(gp.BrushItem(MakeBrushInfo(kBrushStyleClear, 0, 0, 0)), nullptr);
    TDevPoints points;
    points.AddRect(TRect{1, 1, 8, 8}, true);
    points.Finish();
    engine->PaintPoints(points, MakePenInfo(kPenStyleClear, 0, 4, 1, 1), MakeBrushInfo(kBrushStyleClear, 0, 0, 0), 1,
                        kEnginePixelsPerMetre);
    EXPECT_EQ(gp.PenCache().Count(), 0);
    EXPECT_EQ(gp.BrushCache().Count(), 0);

    const struct {
        uint8_t transparency;
        uint8_t alpha;
    } alphas[] = {{0, 255}, {1, 0}, {2, 128}, {4, 192}, {10, 230}};
    for (const auto& c : alphas) {
        const TGpBrushCacheItem* item = gp.BrushItem(MakeBrushInfo(kBrushStyleSolid, RGB(1, 2, 3), 0, c.transparency));
        ASSERT_NE(item, nullptr);
        const auto* solid = dynamic_cast<const gdiplus::SolidBrush*>(&item->Brush());
        ASSERT_NE(solid, nullptr);
        EXPECT_EQ(solid->GetColor().Argb, uint32_t(c.alpha) << 24 | 0x010203u) << int(c.transparency);
    }
    EXPECT_NE(dynamic_cast<const gdiplus::HatchBrush*>(&gp.BrushItem(MakeBrushInfo(7, 0, 0, 0))->Brush()), nullptr);
    EXPECT_EQ(gp.BrushCache().Count(), 6);

    const struct {
        uint8_t style;
        gdiplus::DashStyle dash;
        std::vector<float> pattern;
    } pens[] = {{0, gdiplus::DashStyleSolid, {}},
                {1, gdiplus::DashStyleCustom, {15, 7}},
                {2, gdiplus::DashStyleCustom, {4, 4}},
                {3, gdiplus::DashStyleDashDot, {}},
                {4, gdiplus::DashStyleDashDotDot, {}},
                {6, gdiplus::DashStyleSolid, {}}};
    for (const auto& c : pens) {
        const TGpPenCacheItem* item = gp.PenItem(MakePenInfo(c.style, 0, 4, 0.5, 0), kEnginePixelsPerMetre, 1);
        ASSERT_NE(item, nullptr);
        EXPECT_EQ(item->Pen().GetDashStyle(), c.dash) << int(c.style);
        EXPECT_EQ(item->Pen().GetDashPattern(), c.pattern) << int(c.style);
    }
    // Width 0.5 mm on paper at 96 dpi.
    EXPECT_FLOAT_EQ(gp.PenItem(MakePenInfo(0, 0, 4, 0.5, 0), kEnginePixelsPerMetre, 1)->Pen().GetWidth(),
                    float(kEnginePixelsPerMetre * 0.0005));
    EXPECT_EQ(gp.PenCache().Count(), 6);
}

TEST(GdiPlusRenderEngineTest, PaintPointsDrawsNothing) {
    TGdiTestImage image(20, 20);
    TCanvas canvas(image.DC);
    ComPtr<IRenderEngine> engine = CreateGdiPlusRenderEngine(canvas);
    TDevPoints points;
    points.AddRect(TRect{2, 2, 18, 18}, true);
    points.Current().AddPoint({0, 0}, 1);
    points.Finish();
    points.AddRect(TRect{1, 1, 5, 5}, false);
    points.Finish();
    engine->PaintPoints(points, MakePenInfo(0, 0, 4, 1, 0), MakeBrushInfo(0, 0, 0, 0), 1, kEnginePixelsPerMetre);
    TDoubleDevPoints doubles;
    engine->PaintDoublePoints(doubles, MakePenInfo(0, 0, 4, 1, 0), MakeBrushInfo(0, 0, 0, 0), 1,
                              kEnginePixelsPerMetre);
    for (int y = 0; y < 20; ++y)
        for (int x = 0; x < 20; ++x) ASSERT_EQ(image.At(x, y), kEngineWhite) << x << "," << y;
    EXPECT_EQ(EngineOf(engine).PenCache().Count(), 1);
    EXPECT_EQ(EngineOf(engine).BrushCache().Count(), 1);
}

void IncludeEnginePixel(TRect& r, int x, int y) {
    r = TRect{std::min(r.Left, x), std::min(r.Top, y), std::max(r.Right, x + 1), std::max(r.Bottom, y + 1)};
}

struct TEngineInk {
    TRect Bounds{INT32_MAX, INT32_MAX, INT32_MIN, INT32_MIN};     // the ink
    TRect BackBounds{INT32_MAX, INT32_MAX, INT32_MIN, INT32_MIN}; // the background colour
    int Pixels = 0;
    int Greys = 0;      // neither white nor black
    int Coloured = 0;   // not grey
    int Background = 0; // the background colour
    int Width() const { return Bounds.Right - Bounds.Left; }
    int Height() const { return Bounds.Bottom - Bounds.Top; }
};

// The ink of black text on white in the image; yellow is the background box.
TEngineInk EngineInkOf(const TGdiTestImage& image) {
    TEngineInk ink;
    for (int y = 0; y < image.Image.height(); ++y)
        for (int x = 0; x < image.Image.width(); ++x) {
            const COLORREF c = image.At(x, y);
            if (c == kEngineYellow) {
                ++ink.Background;
                IncludeEnginePixel(ink.BackBounds, x, y);
            }
            if (c == kEngineWhite || c == kEngineYellow) continue;
            const bool grey = GetRValue(c) == GetGValue(c) && GetGValue(c) == GetBValue(c);
            ink.Coloured += !grey;
            ink.Greys += grey && c != 0;
            ++ink.Pixels;
            IncludeEnginePixel(ink.Bounds, x, y);
        }
    return ink;
}

TEngineInk PaintEngineText(float angle, uint32_t flags, const TRect* clip = nullptr) {
    TGdiTestImage image(200, 200);
    if (clip) IntersectClipRect(image.DC, clip->Left, clip->Top, clip->Right, clip->Bottom);
    TCanvas canvas(image.DC);
    ComPtr<IRenderEngine> engine = CreateGdiPlusRenderEngine(canvas);
    TFontInfo font = InitFontInfo();
    font.Size = 20;
    engine->PaintText("Текст", font, flags, kEngineYellow, TPoint{100, 100}, angle, 1, kEnginePixelsPerMetre);
    engine->PaintText("Текст", font, flags, kEngineYellow, TPoint{100, 100}, angle, 1, kEnginePixelsPerMetre);
    EXPECT_EQ(EngineOf(engine).FontCache().Count(), 1);
    // The context's state is as before: nothing left saved.
    EXPECT_FALSE(RestoreDC(image.DC, -1));
    return EngineInkOf(image);
}

TEST(GdiPlusRenderEngineTest, TextIsAntialiasedAndTurnsWithItsAngle) {
    const TEngineInk level = PaintEngineText(0, 0);
    EXPECT_GT(level.Pixels, 50);
    EXPECT_GT(level.Width(), level.Height());
    EXPECT_GT(level.Greys, 10);
    EXPECT_EQ(level.Coloured, 0);
    EXPECT_EQ(level.Background, 0);
    // Line alignment far: the text stands on the anchor's line.
    EXPECT_LE(level.Bounds.Bottom, 106);
    EXPECT_LT(level.Bounds.Top, 100);

    const TEngineInk turned = PaintEngineText(90, 0);
    EXPECT_GT(turned.Height(), turned.Width());
    EXPECT_GT(turned.Greys, 10);
}

// The centre of the ink of black text on white, each pixel weighed by its darkness.
struct TEngineInkCentre {
    double X = 0;
    double Y = 0;
};

TEngineInkCentre EngineInkCentreOf(const TGdiTestImage& image) {
    double sum = 0, x = 0, y = 0;
    for (int row = 0; row < image.Image.height(); ++row)
        for (int column = 0; column < image.Image.width(); ++column) {
            const double weight = 255 - GetRValue(image.At(column, row));
            sum += weight;
            x += weight * column;
            y += weight * row;
        }
    EXPECT_GT(sum, 0);
    return {x / sum, y / sum};
}

// The text drawn by the engine, and drawn with the engine's own font straight
// at the anchor: the engine starts the text (1 - 0.76) of its height before
// the anchor along the text's direction, the height being the font's size
// times 0.76.
TEST(GdiPlusRenderEngineTest, TextStartsBeforeTheAnchorByTheRestOfItsHeight) {
    TFontInfo font = InitFontInfo();
    font.Size = 20;
    const double height = std::round(kEnginePixelsPerMetre * font.Size * 0.76 * 0.0254 / 72);
    const double shift = (1 - 0.76) * height;
    ASSERT_EQ(height, 20);
    for (const float angle : {0.0f, 90.0f}) {
        SCOPED_TRACE(angle);
        TGdiTestImage painted(200, 200);
        TCanvas canvas(painted.DC);
        ComPtr<IRenderEngine> engine = CreateGdiPlusRenderEngine(canvas);
        engine->PaintText("Текст", font, 0, kEngineYellow, TPoint{100, 100}, angle, 1, kEnginePixelsPerMetre);

        TGdiTestImage plain(200, 200);
        {
            const TGpFontCacheItem& item = EngineOf(engine).FontItem(font, kEnginePixelsPerMetre, 1);
            gdiplus::Graphics graphics(plain.DC);
            graphics.SetTextRenderingHint(gdiplus::TextRenderingHintAntiAlias);
            graphics.TranslateTransform(100, 100);
            graphics.RotateTransform(angle);
            graphics.DrawString("Текст", item.Font(), gdiplus::PointF{0, 0}, &item.Format(), item.Brush());
        }
        const TEngineInkCentre moved = EngineInkCentreOf(painted);
        const TEngineInkCentre anchored = EngineInkCentreOf(plain);
        // Turned by 90 degrees clockwise the text runs down: it starts above.
        const double along = angle == 0 ? anchored.X - moved.X : anchored.Y - moved.Y;
        const double across = angle == 0 ? anchored.Y - moved.Y : anchored.X - moved.X;
        EXPECT_NEAR(along, shift, 0.2);
        EXPECT_NEAR(across, 0, 0.25);
    }
}

TEST(GdiPlusRenderEngineTest, OpaqueFlagFillsTheMeasuredBox) {
    const TEngineInk plain = PaintEngineText(0, 0);
    const TEngineInk boxed = PaintEngineText(0, kRenderTextOpaque);
    EXPECT_EQ(plain.Background, 0);
    EXPECT_GT(boxed.Background, plain.Pixels);
    // The box holds the ink.
    EXPECT_LE(boxed.BackBounds.Left, boxed.Bounds.Left);
    EXPECT_LE(boxed.BackBounds.Top, boxed.Bounds.Top);
    EXPECT_GE(boxed.BackBounds.Right, boxed.Bounds.Right);
    EXPECT_GE(boxed.BackBounds.Bottom, boxed.Bounds.Bottom);
}

TEST(GdiPlusRenderEngineTest, TextIsClippedByTheContextsClip) {
    const TRect clip{0, 0, 110, 200};
    const TEngineInk clipped = PaintEngineText(0, kRenderTextOpaque, &clip);
    EXPECT_GT(clipped.Pixels, 0);
    EXPECT_GT(clipped.Background, 0);
    EXPECT_LE(clipped.Bounds.Right, 110);
    EXPECT_LE(clipped.BackBounds.Right, 110);
}

} // namespace
} // namespace korvo

// Text and symbol painters drawing on images: the label's placement by the
// alignment flags, text measuring, GDI labels at angles (opaque backgrounds,
// several lines, the draw-text mode), the render engine's call, and the
// symbol picture's text hook and zoom flag while it is painted.
#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <numbers>
#include <string>

#include "figures/PicturePainters.h"
#include "figures/VectImages.h"
#include "gdi/GdiTestImage.h"
#include "model/SemAccess.h"
#include "model/StdPainters.h"
#include "platform/Exceptions.h"

namespace korvo {
namespace {

using ContoursAndComplex::TContour;
using Geomet::TDPoint;
using Geomet::TDRect;
using test::PaperMetresOfPixels;
using test::TGdiTestImage;

constexpr COLORREF kLabelWhite = RGB(255, 255, 255);
constexpr COLORREF kLabelBlack = RGB(0, 0, 0);
constexpr COLORREF kLabelRed = RGB(255, 0, 0);

std::unique_ptr<TContour> LabelSegment(double x1, double y1, double x2, double y2) {
    auto contour = std::make_unique<TContour>();
    contour->MoveTo(TDPoint{PaperMetresOfPixels(x1), PaperMetresOfPixels(y1)});
    contour->LineTo(TDPoint{PaperMetresOfPixels(x2), PaperMetresOfPixels(y2)});
    return contour;
}

// A 200 x 200 pixel image at 96 dpi over paper (0, 0) .. (200 px, 200 px); world = paper.
struct TLabelWindow {
    TGdiTestImage Image{200, 200};
    TCanvas Canvas{Image.DC};
    TDeviceInfo Info;
    TPaintParams Params;

    explicit TLabelWindow(TPaintOptions options = {}) {
        Info.SetDevice(TPoint{96, 96}, TRect{0, 0, 200, 200});
        Info.SetClipRect(TRect{0, 0, 200, 200});
        Info.SetOrigin(TDPoint{0, 0});
        InitPaintParams(&Canvas, Info, options, Params);
    }
    // Pixels of colour inside the device rectangle [x1, x2) x [y1, y2).
    int Count(COLORREF colour, int x1, int y1, int x2, int y2) const {
        int n = 0;
        for (int y = std::max(0, y1); y < std::min(200, y2); ++y)
            for (int x = std::max(0, x1); x < std::min(200, x2); ++x) n += Image.At(x, y) == colour;
        return n;
    }
    int Ink(int x1, int y1, int x2, int y2) const {
        return (x2 - x1) * (y2 - y1) - Count(kLabelWhite, x1, y1, x2, y2);
    }
};

ComPtr<TTextPainter> LabelPainter(std::string text, int16_t size = 14) {
    ComPtr<TTextPainter> painter(new TTextPainter);
    painter->Font = MakeFontInfo("Arial", 0, 0, size, 1.0, 0, 204);
    painter->Text = std::move(text);
    return painter;
}

TEST(TextPainterPlacementTest, AlignmentFlagsOnAHorizontalSegment) {
    const double length = 0.1;
    TContour segment;
    segment.MoveTo(TDPoint{0, 0});
    segment.LineTo(TDPoint{length, 0});
    auto painter = LabelPainter("Abc");
    const TDPoint size = painter->MeasureText("Abc");
    ASSERT_GT(size.X, 0);
    ASSERT_GT(size.Y, 0);
    for (int32_t hor : {0, 16, 32}) {
        for (int32_t ver : {0, 256, 512}) {
            painter->Flags = hor | ver;
            TTextWithPlacement placement;
            ASSERT_TRUE(painter->ComputePlacement(nullptr, segment, placement, nullptr));
            const double x0 = hor == 16 ? length / 2 - size.X / 2 : hor == 32 ? length - size.X : 0;
            const double y0 = ver == 256 ? -size.Y / 2 : ver == 512 ? -size.Y : 0;
            EXPECT_NEAR(placement.PaperCorners[0].X, x0, 1e-12) << hor << " " << ver;
            EXPECT_NEAR(placement.PaperCorners[0].Y, y0, 1e-12) << hor << " " << ver;
            EXPECT_NEAR(placement.PaperCorners[2].X, x0 + size.X, 1e-12);
            EXPECT_NEAR(placement.WorldCorners[2].Y, y0 + size.Y, 1e-12);
            EXPECT_EQ(placement.Angle, 0);
            EXPECT_EQ(placement.Text, "Abc");
        }
    }
    // Right and top: ends at the segment's end and hangs below it.
    painter->Flags = zetpfHorRight | zetpfVerTop;
    TTextWithPlacement placement;
    ASSERT_TRUE(painter->ComputePlacement(nullptr, segment, placement, nullptr));
    EXPECT_NEAR(placement.PaperCorners[2].X, length, 1e-15);
    EXPECT_NEAR(placement.PaperCorners[2].Y, 0, 1e-15);
    EXPECT_LT(placement.PaperCorners[0].Y, 0);

    // First two points equal: no placement and no bounds.
    TContour point;
    point.MoveTo(TDPoint{0.01, 0.01});
    point.LineTo(TDPoint{0.01, 0.01});
    EXPECT_FALSE(painter->ComputePlacement(nullptr, point, placement, nullptr));
    TDRect bounds;
    EXPECT_FALSE(painter->GetBounds(point, nullptr, bounds));
    EXPECT_FALSE(painter->IntersectsRect(point, nullptr, TDRect{-1, -1, 1, 1}));
    EXPECT_TRUE(painter->GetBounds(segment, nullptr, bounds));
    EXPECT_TRUE(painter->IntersectsRect(segment, nullptr, TDRect{0.09, -1, 1, 1}));
    EXPECT_FALSE(painter->IntersectsRect(segment, nullptr, TDRect{0.2, -1, 1, 1}));
}

TEST(TextPainterPlacementTest, MeasuresOnAThousandPixelFont) {
    auto painter = LabelPainter("Ij", 10);
    EXPECT_EQ(painter->MeasureText("").X, 0);
    const TDPoint ten = painter->MeasureText("Ij");
    // A 10-point line is a little over 10 points high.
    EXPECT_GT(ten.Y, 10 * 0.0254 / 72);
    EXPECT_LT(ten.Y, 1.4 * 10 * 0.0254 / 72);
    painter->Font.Size = 20;
    const TDPoint twenty = painter->MeasureText("Ij");
    // The same 1000-pixel measure scaled by the screen font heights, 27 and 13 pixels.
    EXPECT_NEAR(twenty.Y, ten.Y * 27 / 13, ten.Y * 1e-9);
    TLabelWindow w;
    TDRect extent;
    painter->GetPaintExtent(w.Params, extent);
    EXPECT_DOUBLE_EQ(extent.Y2, twenty.Y);
    EXPECT_DOUBLE_EQ(extent.X1, -twenty.Y);
    // A font of no height measures nothing.
    painter->Font.Size = 0;
    const TDPoint none = painter->MeasureText("Ij");
    EXPECT_EQ(none.X, 0);
    EXPECT_EQ(none.Y, 0);
}

TEST(TextPainterPaintTest, GdiLabelsAtAnglesBackgroundsAndLines) {
    // 0 degrees: the text stands on the segment from its start on.
    {
        TLabelWindow w;
        LabelPainter("WWW")->Paint(*LabelSegment(20, 100, 180, 100), nullptr, w.Params);
        EXPECT_GT(w.Ink(20, 80, 100, 100), 20);
        EXPECT_EQ(w.Ink(0, 102, 200, 200), 0);
        EXPECT_EQ(w.Ink(0, 0, 18, 200), 0);
    }
    // 45 degrees: up and to the right of the start.
    {
        TLabelWindow w;
        LabelPainter("WWW")->Paint(*LabelSegment(50, 50, 150, 150), nullptr, w.Params);
        EXPECT_GT(w.Ink(50, 80, 120, 150), 20);
        EXPECT_EQ(w.Ink(0, 160, 200, 200), 0);
        EXPECT_EQ(w.Ink(0, 0, 30, 200), 0);
    }
    // Flag 1 fills the background unless text fills are off.
    for (uint8_t disabled : {0, 1}) {
        TPaintOptions options;
        options.DisableTextMethodFill = disabled;
        TLabelWindow w(options);
        auto painter = LabelPainter("WWW");
        painter->Flags = zetpfOpaque;
        painter->BackColor = 0x0000FF;
        const int mode = GetBkMode(w.Image.DC);
        painter->Paint(*LabelSegment(20, 100, 180, 100), nullptr, w.Params);
        EXPECT_EQ(w.Count(kLabelRed, 0, 0, 200, 200) > 20, disabled == 0) << int(disabled);
        EXPECT_GT(w.Count(kLabelBlack, 0, 0, 200, 200), 0);
        // The context's background is put back.
        EXPECT_EQ(GetBkMode(w.Image.DC), mode);
    }
    // Two lines at 90 degrees: the text runs up with its first line left of
    // the segment; the second line lies one line height further across.
    {
        TLabelWindow w;
        auto painter = LabelPainter("WW\rWW");
        painter->Paint(*LabelSegment(100, 20, 100, 180), nullptr, w.Params);
        EXPECT_GT(w.Ink(70, 60, 100, 180), 20);
        EXPECT_GT(w.Ink(101, 60, 130, 180), 20);
        EXPECT_EQ(w.Ink(0, 0, 200, 60) + w.Ink(0, 182, 200, 200), 0);
    }
    // The draw-text mode draws nothing, but the label is still found.
    {
        TPaintOptions options;
        options.DrawTextMode = 1;
        TLabelWindow w(options);
        auto painter = LabelPainter("WWW");
        const auto segmentHolder = LabelSegment(20, 100, 180, 100);
        const TContour& segment = *segmentHolder;
        painter->Paint(segment, nullptr, w.Params);
        EXPECT_EQ(w.Ink(0, 0, 200, 200), 0);
        const TDPoint size = painter->MeasureText("WWW");
        const TPoint inside = w.Info.PaperToDevice(TDPoint{PaperMetresOfPixels(20) + size.X / 2, PaperMetresOfPixels(100) + size.Y / 2});
        EXPECT_TRUE(painter->HitTest(segment, nullptr, 0, w.Params, inside));
        EXPECT_FALSE(painter->HitTest(segment, nullptr, 0, w.Params, TPoint{150, 150}));
        TPainterHit best;
        EXPECT_TRUE(painter->PickNearest(segment, nullptr, best, w.Params, inside));
        EXPECT_EQ(best.HitClass, 0);
        EXPECT_EQ(best.Distance, 0);
        bool filled = true;
        TContour outline;
        painter->GetPaperOutline(segment, nullptr, filled, outline, w.Params);
        EXPECT_FALSE(filled);
        EXPECT_EQ(outline.GetVertexCount(), 4);
    }
}

// Records the text calls it is given.
class TLabelRecordingEngine final : public TRefObject, public IRenderEngine {
public:
    KORVO_FORWARD_IUNKNOWN(TRefObject)
    bool PaintsPolygons() override { return false; }
    bool PaintsText() override { return true; }
    void PaintPoints(const TDevPoints&, const TPenInfo&, const TBrushInfo&, double, double) override {}
    void PaintDoublePoints(const TDoubleDevPoints&, const TPenInfo&, const TBrushInfo&, double, double) override {}
    void PaintText(std::string_view text, const TFontInfo&, uint32_t flags, TColor backColor, const TPoint& position,
                   float angle, double scale, double pixelsPerMetre) override {
        Text = text;
        Flags = flags;
        BackColor = backColor;
        Position = position;
        Angle = angle;
        Scale = scale;
        PixelsPerMetre = pixelsPerMetre;
        ++Calls;
    }
    TObject* GetObject() override { return this; }

    std::string Text;
    uint32_t Flags = 0;
    TColor BackColor = 0;
    TPoint Position;
    float Angle = 0;
    double Scale = 0, PixelsPerMetre = 0;
    int Calls = 0;
};

TEST(TextPainterPaintTest, RenderEnginePath) {
    TPaintOptions options;
    options.DisableTextMethodFill = 1;
    TLabelWindow w(options);
    ComPtr<TLabelRecordingEngine> engine(new TLabelRecordingEngine);
    w.Info.SetRenderEngine(engine.Get());
    auto painter = LabelPainter("{Name}");
    painter->Flags = zetpfOpaque | zetpfHorCenter;
    painter->BackColor = 0x00FF00;
    TSubstSemAcc sem;
    sem.SetValuesText("Name=Дом");
    painter->Paint(*LabelSegment(50, 50, 150, 150), &sem, w.Params);
    ASSERT_EQ(engine->Calls, 1);
    EXPECT_EQ(engine->Text, "Дом");
    EXPECT_EQ(engine->Flags, uint32_t(zetpfOpaque | zetpfHorCenter));
    EXPECT_EQ(engine->BackColor, 0x00FF00u);
    EXPECT_FLOAT_EQ(engine->Angle, -45);
    EXPECT_DOUBLE_EQ(engine->Scale, 1);
    EXPECT_DOUBLE_EQ(engine->PixelsPerMetre, 96 / 0.0254);
    TTextWithPlacement placement;
    ASSERT_TRUE(painter->ComputePlacement(&w.Info.Projection(), *LabelSegment(50, 50, 150, 150), placement, &sem));
    const TPoint expected = w.Info.PaperToDevice(placement.PaperCorners[0]);
    EXPECT_EQ(engine->Position.X, expected.X);
    EXPECT_EQ(engine->Position.Y, expected.Y);
    EXPECT_EQ(w.Ink(0, 0, 200, 200), 0);

    // A label far off the device starts at the extended bounds.
    painter->Paint(*LabelSegment(1e6, 100, 1e6 + 100, 100), &sem, w.Params);
    EXPECT_EQ(engine->Position.X, 200 + 8000);
    EXPECT_EQ(engine->Angle, 0);
}

TEST(TextPainterPaintTest, GdiPlusEngineDrawsTheLabel) {
    TLabelWindow w;
    const ComPtr<IRenderEngine> engine = CreateGdiPlusRenderEngine(w.Canvas);
    w.Info.SetRenderEngine(engine.Get());
    LabelPainter("WWW")->Paint(*LabelSegment(50, 50, 150, 150), nullptr, w.Params);
    EXPECT_GT(w.Ink(40, 80, 120, 155), 20);
    EXPECT_EQ(w.Ink(0, 165, 200, 200), 0);
}

// A figure that records the text hook and the zoom flag it sees while painted.
class TLabelProbeFigure : public TFigure {
public:
    void UpdateBounds() override { bounds_ = TDRect{-PaperMetresOfPixels(2), -PaperMetresOfPixels(2), PaperMetresOfPixels(2), PaperMetresOfPixels(2)}; }
    TDRect GetRect() const override { return bounds_; }
    bool HitTest(const TDeviceInfo&, const TPoint&) const override { return false; }
    void ApplyTransform(const TTransform&) override {}
    void Paint(const TPaintParams& params) override {
        ++Painted;
        SeenIgnoreZoomScale = params.Options.IgnoreZoomScale;
        Seen = "{Name}";
        if (Owner()->OnSubstituteText) Owner()->OnSubstituteText(Seen);
        if (Raise) throw EInvalidOp("probe failed");
    }
    void CollectColors(TPalColors&) const override {}
    void GetColor(TColor&) const override {}

    int Painted = 0;
    uint8_t SeenIgnoreZoomScale = 9;
    std::string Seen;
    bool Raise = false;
};

TEST(SymbolPainterPaintTest, TextHookAndZoomFlagOnlyWhilePainting) {
    TPaintOptions options;
    options.IgnoreZoomScale = 1;
    TLabelWindow w(options);
    ComPtr<TSymbolPainter> painter(new TSymbolPainter);
    painter->Picture().SetMargins(TDRect{-PaperMetresOfPixels(2), -PaperMetresOfPixels(2), PaperMetresOfPixels(2), PaperMetresOfPixels(2)});
    auto* probe = static_cast<TLabelProbeFigure*>(painter->Picture().Add(std::make_unique<TLabelProbeFigure>()));
    probe->UpdateBounds();
    TSubstSemAcc sem;
    sem.SetValuesText("Name=Дом");
    TContour vertex;
    vertex.MoveTo(TDPoint{PaperMetresOfPixels(100), PaperMetresOfPixels(100)});

    painter->Paint(vertex, &sem, w.Params);
    EXPECT_EQ(probe->Painted, 1);
    EXPECT_EQ(probe->Seen, "Дом");
    EXPECT_EQ(probe->SeenIgnoreZoomScale, 0);
    EXPECT_FALSE(painter->Picture().OnSubstituteText);
    EXPECT_EQ(w.Params.Options.IgnoreZoomScale, 1);

    // Both go back when the drawing fails.
    probe->Raise = true;
    const int32_t lent = ContoursAndComplex::ContourCache().LentCount();
    EXPECT_THROW(painter->Paint(vertex, &sem, w.Params), EInvalidOp);
    EXPECT_FALSE(painter->Picture().OnSubstituteText);
    EXPECT_EQ(w.Params.Options.IgnoreZoomScale, 1);
    EXPECT_EQ(ContoursAndComplex::ContourCache().LentCount(), lent);
}

} // namespace
} // namespace korvo

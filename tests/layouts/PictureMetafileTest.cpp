// A picture figure's metafile: played into its image by the canvas's
// players (bytes that are no metafile leave it undrawn), drawn at its own
// size as its frame declares on the screen and in print alike, and
// following the figure's size when stretched; the printed PDF's picture is
// measured in the page's content and compared with the designer's.
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <optional>
#include <string>
#include <vector>

#include "figures/PictureFigures.h"
#include "gdi/GdiTestImage.h"
#include "layouts/FigureTestBytes.h"
#include "layouts/PdfFilledBoxes.h"
#include "layouts/PrintLayouts.h"
#include "layouts/PrinterTestRig.h"
#include "platform/gdi/Metafiles.h"
#include "render/Projections.h"

namespace korvo::test {
namespace {

using Geomet::TDPoint;
using Geomet::TDRect;

TEST(PictureMetafileTest, AnEnhancedMetafileIsDrawnAtItsFrameSize) {
    const HDC dc = CreateEnhMetaFileDC(48, 24, TPoint{96, 96});
    const HBRUSH red = CreateSolidBrush(RGB(255, 0, 0));
    FillRect(dc, TRect{0, 0, 24, 24}, red);
    DeleteObject(red);
    const TFigureGraphic graphic(kGraphicMetafile, CloseEnhMetaFileDC(dc));
    ASSERT_EQ(graphic.Width(), 48);
    ASSERT_EQ(graphic.Height(), 24);
    EXPECT_EQ(graphic.Image().pixel(10, 10) & 0xFFFFFF, 0xFF0000u);
    EXPECT_EQ(graphic.Image().pixel(40, 10) & 0xFFFFFF, 0xFFFFFFu);

    const TFigureGraphic other(kGraphicMetafile, "EMF");
    EXPECT_TRUE(other.Image().isNull());
    EXPECT_EQ(other.Width(), 0);
    EXPECT_EQ(other.Bytes(), "EMF");
}

// An enhanced metafile of 76 x 38 pixels at 96 dpi (a frame of about 20.1 x
// 10.05 mm) filled red.
std::string RedMetafile() {
    const HDC dc = CreateEnhMetaFileDC(76, 38, TPoint{96, 96});
    const HBRUSH red = CreateSolidBrush(RGB(255, 0, 0));
    FillRect(dc, TRect{0, 0, 76, 38}, red);
    DeleteObject(red);
    return CloseEnhMetaFileDC(dc);
}

// A 75 x 75 mm picture figure at (10, 10) mm holding the red metafile.
TPictureFigure* AddMetafileFigure(TVectImage& picture, uint8_t stretch) {
    auto* figure = static_cast<TPictureFigure*>(picture.Add(std::make_unique<TPictureFigure>()));
    figure->SetBounds(TDRect{0.01, 0.01, 0.085, 0.085});
    figure->SetPen(MakePenInfo(kPenStyleClear, clBlack, kPenModeCopy, 0, 1));
    figure->SetBrush(MakeBrushInfo(kBrushStyleClear, clWhite, clWhite, 0));
    figure->SetGraphic(std::make_unique<TFigureGraphic>(kGraphicMetafile, RedMetafile()));
    figure->SetStretch(stretch);
    return figure;
}

// The red area's size in millimetres as the designer shows the picture on a
// device of pixelsPerMm, the page zoomed by zoom.
std::array<double, 2> DesignerRedMillimetres(TVectImage& picture, int pixelsPerMm, double zoom = 1) {
    const int side = 100 * pixelsPerMm;
    TGdiTestImage image(side, side);
    TCanvas canvas(image.DC);
    TDeviceInfo info;
    info.SetDevice(TPoint{int(std::lround(pixelsPerMm * 25.4)), int(std::lround(pixelsPerMm * 25.4))},
                   TRect{0, 0, side, side});
    info.SetClipRect(TRect{0, 0, side, side});
    info.SetOrigin(TDPoint{0, 0});
    ComPtr<TMatrixProjection> projection(new TMatrixProjection);
    projection->Scale(zoom, zoom);
    info.SetProjection(projection.Get());
    TPaintParams params;
    InitPaintParams(&canvas, info, TPaintOptions(), params);
    picture.Paint(params);
    TRect box{side, side, -1, -1};
    for (int y = 0; y < side; ++y)
        for (int x = 0; x < side; ++x)
            if (image.At(x, y) == RGB(255, 0, 0))
                box = TRect{std::min(box.Left, x), std::min(box.Top, y), std::max(box.Right, x),
                            std::max(box.Bottom, y)};
    return {double(box.Right - box.Left + 1) / pixelsPerMm, double(box.Bottom - box.Top + 1) / pixelsPerMm};
}

TEST(PictureMetafileTest, AtItsOwnSizeAMetafileTakesItsFrameOnEveryDevice) {
    TVectImage picture;
    picture.SetFigureSource(StdPictureSource().Get());
    AddMetafileFigure(picture, zepsNone);
    struct TCase {
        int PixelsPerMm;
        double Zoom;
    };
    for (const TCase c : {TCase{4, 1}, TCase{10, 1}, TCase{4, 0.5}, TCase{10, 0.45}}) {
        SCOPED_TRACE(std::to_string(c.PixelsPerMm) + " px/mm, zoom " + std::to_string(c.Zoom));
        const auto size = DesignerRedMillimetres(picture, c.PixelsPerMm, c.Zoom);
        EXPECT_NEAR(size[0], 76 * 25.4 / 96 * c.Zoom, 0.5);
        EXPECT_NEAR(size[1], 38 * 25.4 / 96 * c.Zoom, 0.5);
    }
}

// The red area's size in millimetres as the layout prints to a PDF file.
std::array<double, 2> PrintedRedMillimetres(const TVectImage& picture) {
    TPdfPrinterRig rig;
    rig.Add({"P"});
    TPrinterInfo& printer = *GetPrinterList().Current();
    TLayoutPrintParams params;
    params.PageSizeX = 0.254;
    params.PageSizeY = 0.254;
    TPaintSurface surface;
    InitPrinterPaintSurface(surface, printer, params);
    const std::string output = rig.Dir() / "picture.pdf";
    {
        TPrintLayout job;
        if (!job.BeginJob(printer, surface, params, picture, 1, "Рисунок", output)) return {0, 0};
        job.PrintPage("Печать страницы 1 из 1", {0, 0});
        job.Finish();
    }
    const auto box = PdfFilledBox(PdfContentStreams(FileText(output)), {1, 0, 0});
    if (!box) return {0, 0};
    constexpr double kMmPerPoint = 25.4 / 72;
    return {((*box)[2] - (*box)[0]) * kMmPerPoint, ((*box)[3] - (*box)[1]) * kMmPerPoint};
}

TEST(PictureMetafileTest, APrintedMetafileHasTheSizeTheDesignerShows) {
    struct TCase {
        uint8_t Stretch;
        double Width, Height; // mm
    };
    for (const TCase c : {TCase{zepsNone, 76 * 25.4 / 96, 38 * 25.4 / 96}, TCase{zepsFitToBounds, 75, 75},
                          TCase{zepsProportional, 75, 37.5}}) {
        SCOPED_TRACE(int(c.Stretch));
        TVectImage picture;
        picture.SetFigureSource(StdPictureSource().Get());
        AddMetafileFigure(picture, c.Stretch);
        const auto designer = DesignerRedMillimetres(picture, 4);
        const auto printed = PrintedRedMillimetres(picture);
        EXPECT_NEAR(designer[0], c.Width, 0.5);
        EXPECT_NEAR(designer[1], c.Height, 0.5);
        EXPECT_NEAR(printed[0], designer[0], 0.5);
        EXPECT_NEAR(printed[1], designer[1], 0.5);
    }
}

} // namespace
} // namespace korvo::test

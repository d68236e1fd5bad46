// Pictures painted on offscreen images, probed pixel by pixel: the figure
// modes, hidden figures, texts and fills switched off, the picture
// transform, the circle's radius, text directions, and images placed in
// picture figures by stretch and alignment.
#include <gtest/gtest.h>

#include <QBuffer>
#include <QImage>

#include "figures/PictureFigures.h"
#include "figures/TextFigures.h"
#include "gdi/GdiTestImage.h"
#include "layouts/FigureTestBytes.h"

namespace korvo {
namespace {

using Geomet::TDPoint;
using Geomet::TDRect;
using test::TGdiTestImage;

constexpr COLORREF kPaintRed = RGB(255, 0, 0);
constexpr COLORREF kPaintGreen = RGB(0, 255, 0);
constexpr COLORREF kPaintWhite = RGB(255, 255, 255);
constexpr COLORREF kPaintBlack = RGB(0, 0, 0);

// A 500 x 500 pixel page at 10 pixels per millimetre: paper (x, y) mm is
// device (10 x, 500 - 10 y).
class PicturePaintTest : public ::testing::Test {
protected:
    PicturePaintTest() : image(500, 500), canvas(image.DC) {
        info.SetDevice(TPoint{254, 254}, TRect{0, 0, 500, 500});
        info.SetClipRect(TRect{0, 0, 500, 500});
        info.SetOrigin(TDPoint{0, 0});
        picture.SetFigureSource(test::StdPictureSource().Get());
    }

    // Paint builds its parameters afresh on each call but does not wipe the image. A test that
    // paints twice either refills it with white or relies on what the second paint covers.
    void Paint(const TPaintOptions& options = TPaintOptions()) {
        TPaintParams params;
        InitPaintParams(&canvas, info, options, params);
        picture.Paint(params);
    }
    // Paper Y grows upward and image rows grow downward, so Y is flipped: At(20, 15) reads pixel
    // (200, 350).
    COLORREF At(double xmm, double ymm) const { return image.At(int(xmm * 10), int(500 - ymm * 10)); }
    // A red rectangle from (10, 10) to (30, 20) mm with a blue frame.
    TRectFigure* AddRedRect() {
        auto* rect = static_cast<TRectFigure*>(picture.Add(std::make_unique<TRectFigure>()));
        rect->SetBounds(TDRect{0.01, 0.01, 0.03, 0.02});
        // The rectangle covers columns 100 to 300 and rows 300 to 400. Its left edge is therefore
        // column 100, and pixel (100, 350) is where the tests look for the frame.
        rect->SetPen(MakePenInfo(kPenStyleSolid, RGB(0, 0, 255), kPenModeCopy, 0, 1));
        rect->SetBrush(MakeBrushInfo(kBrushStyleSolid, kPaintRed, clBlack, 0));
        return rect;
    }
    // The box of the pixels that are not white, as (left, top, right, bottom); empty when none.
    TRect InkBox() const {
        // The box starts inside out, so the first inked pixel sets all four sides. Right and
        // Bottom name the last inked pixel, which makes the width Right - Left + 1. Without ink
        // Right stays -1, and callers test for that.
        TRect box{500, 500, -1, -1};
        for (int y = 0; y < 500; ++y)
            for (int x = 0; x < 500; ++x) {
                if (image.At(x, y) == kPaintWhite) continue;
                box = TRect{std::min(box.Left, x), std::min(box.Top, y), std::max(box.Right, x), std::max(box.Bottom, y)};
            }
        return box;
    }

    // Members are built in this order and destroyed in reverse: the canvas draws on image.DC, so
    // the image has to be declared before it.
    TGdiTestImage image;
    TCanvas canvas;
    TDeviceInfo info;
    TVectImage picture;
};

TEST_F(PicturePaintTest, FigureModes) {
    struct TCase {
        uint8_t Mode;
        COLORREF Inside;
        COLORREF Edge;
    };
    // Mode 0 paints in the figure's own colours, mode 1 a black silhouette, mode 2 a black frame
    // with nothing inside, and mode 3 leaves both probes white.
    for (const TCase c : {TCase{0, kPaintRed, RGB(0, 0, 255)}, TCase{1, kPaintBlack, kPaintBlack},
                          TCase{2, kPaintWhite, kPaintBlack}, TCase{3, kPaintWhite, kPaintWhite}}) {
        SCOPED_TRACE(int(c.Mode));
        image.Image.fill(Qt::white);
        picture.Clear();
        AddRedRect();
        TPaintOptions options;
        options.MaskMode = c.Mode;
        Paint(options);
        EXPECT_EQ(At(20, 15), c.Inside);
        EXPECT_EQ(image.At(100, 350), c.Edge);
        EXPECT_EQ(At(40, 15), kPaintWhite);
    }
}

TEST_F(PicturePaintTest, HiddenFiguresOnlyWithShowHidden) {
    AddRedRect()->SetVisible(false);
    Paint();
    EXPECT_EQ(At(20, 15), kPaintWhite);
    TPaintOptions options;
    options.ShowHidden = 1;
    Paint(options);
    EXPECT_EQ(At(20, 15), kPaintRed);
}

TEST_F(PicturePaintTest, FillsOffAndTextsOff) {
    AddRedRect();
    auto* text = static_cast<TTextFigure*>(picture.Add(std::make_unique<TTextFigure>()));
    text->SetBounds(TDRect{0.01, 0.03, 0.03, 0.04});
    text->SetBrush(MakeBrushInfo(kBrushStyleSolid, kPaintGreen, clBlack, 0));
    TPaintOptions options;
    // This option drops fills but keeps frames, so the rectangle stays white inside with its blue
    // edge intact.
    options.DisableStandardMethodFill = 1;
    options.TextsOff = 1;
    Paint(options);
    EXPECT_EQ(At(20, 15), kPaintWhite);
    EXPECT_EQ(image.At(100, 350), RGB(0, 0, 255));
    // The text figure draws nothing at all, frame and fill included.
    EXPECT_EQ(At(20, 35), kPaintWhite);
    EXPECT_EQ(image.At(100, 200), kPaintWhite);
    Paint();
    // The probe sits near the lower right corner of the text rectangle, away from the glyphs at
    // the upper left, so it meets the fill.
    EXPECT_EQ(At(29, 31), kPaintGreen);
}

TEST_F(PicturePaintTest, PictureTransformMovesTheFigures) {
    AddRedRect();
    TMatrixTransform shift(1);
    shift.Matrix.Translate(0.015, 0.02);
    TPaintOptions options;
    options.Transform = &shift;
    Paint(options);
    EXPECT_EQ(At(20, 15), kPaintWhite);
    // Shifted by 15 and 20 mm, the rectangle covers 25 to 45 by 30 to 40 mm with its centre at
    // (35, 35); the old centre (20, 15) is left empty.
    EXPECT_EQ(At(35, 35), kPaintRed);
}

TEST_F(PicturePaintTest, CircleOfA40By20RectangleHasRadius15) {
    auto* circle = static_cast<TEllipseFigure*>(picture.Add(std::make_unique<TEllipseFigure>()));
    // The radius is the mean of half the width and half the height, (20 + 10) / 2 = 15 mm, so the
    // circle reaches above and below its rectangle. The probes stand 4 pixels inside and outside
    // the edge.
    circle->SetBounds(TDRect{0.005, 0.01, 0.045, 0.03});
    circle->SetPen(MakePenInfo(kPenStyleClear, clBlack, kPenModeCopy, 0, 1));
    circle->SetBrush(MakeBrushInfo(kBrushStyleSolid, kPaintRed, clBlack, 0));
    Paint();
    // Centre (25, 20) mm.
    for (const TDPoint d : {TDPoint{1, 0}, TDPoint{-1, 0}, TDPoint{0, 1}, TDPoint{0, -1}}) {
        EXPECT_EQ(At(25 + d.X * 14.6, 20 + d.Y * 14.6), kPaintRed);
        EXPECT_EQ(At(25 + d.X * 15.4, 20 + d.Y * 15.4), kPaintWhite);
    }
}

TEST_F(PicturePaintTest, LineAndPolygon) {
    auto* line = static_cast<TLineFigure*>(picture.Add(std::make_unique<TLineFigure>()));
    line->SetP1(TDPoint{0.005, 0.04});
    line->SetP2(TDPoint{0.045, 0.04});
    line->SetPen(MakePenInfo(kPenStyleSolid, kPaintGreen, kPenModeCopy, 1, 1));
    auto* polygon = static_cast<TPolygonFigure*>(picture.Add(std::make_unique<TPolygonFigure>()));
    for (TDPoint p : {TDPoint{0.01, 0.01}, TDPoint{0.03, 0.01}, TDPoint{0.01, 0.03}}) polygon->Points().Add(p);
    polygon->Points().SetClosed(true);
    polygon->SetBrush(MakeBrushInfo(kBrushStyleSolid, kPaintRed, clBlack, 0));
    Paint();
    EXPECT_EQ(At(25, 40), kPaintGreen);
    EXPECT_EQ(At(25, 41), kPaintWhite);
    // The sloping side of the triangle is x + y = 40 mm: (13, 13) lies inside it, (25, 25) outside
    // although still within the triangle's bounds.
    EXPECT_EQ(At(13, 13), kPaintRed);
    EXPECT_EQ(At(25, 25), kPaintWhite);
}

// One line of text without frame or fill in a 30 x 40 mm rectangle at (5, 5) mm.
TTextFigure* AddPaintTestText(TVectImage& picture, uint8_t orientation) {
    auto* text = static_cast<TTextFigure*>(picture.Add(std::make_unique<TTextFigure>()));
    text->SetBounds(TDRect{0.005, 0.005, 0.035, 0.045});
    // With pen and brush clear only glyphs leave ink, so InkBox measures the text alone.
    text->SetPen(MakePenInfo(kPenStyleClear, clBlack, kPenModeCopy, 0, 1));
    text->SetBrush(MakeBrushInfo(kBrushStyleClear, clWhite, clWhite, 0));
    text->SetText("ЖЖЖЖ");
    TFontInfo font = InitFontInfo();
    font.Size = 20;
    text->SetFont(font);
    text->SetOrientation(orientation);
    return text;
}

TEST_F(PicturePaintTest, TextRunsToTheRightOrUpward) {
    AddPaintTestText(picture, 0);
    Paint();
    TRect box = InkBox();
    // Along the top edge from the left: wider than tall.
    EXPECT_GE(box.Left, 50);
    EXPECT_LT(box.Left, 70);
    EXPECT_GE(box.Top, 50);
    EXPECT_LT(box.Top, 120);
    EXPECT_GT(box.Right - box.Left, box.Bottom - box.Top);

    image.Image.fill(Qt::white);
    picture.Clear();
    AddPaintTestText(picture, 3);
    Paint();
    box = InkBox();
    // Upward from the lower left corner: taller than wide, next to the left edge.
    EXPECT_GE(box.Left, 50);
    EXPECT_LT(box.Left, 120);
    EXPECT_LE(box.Bottom, 450);
    EXPECT_GT(box.Bottom, 430);
    EXPECT_GT(box.Bottom - box.Top, box.Right - box.Left);
}

TEST_F(PicturePaintTest, TextIndentAndRightAlignment) {
    auto* text = AddPaintTestText(picture, 0);
    text->SetAlignment(1);
    // The indent counts at the top as well as at the aligned side: 50 pixels take the right limit
    // from 350 to 300 and the top from 50 to 100.
    text->SetIndent(5);
    Paint();
    const TRect box = InkBox();
    // Ends 5 mm from the right edge (35 mm), starts 5 mm below the top (45 mm).
    EXPECT_LE(box.Right, 300);
    EXPECT_GT(box.Right, 290);
    EXPECT_GE(box.Top, 100);
}

TEST_F(PicturePaintTest, TextFontOfNoHeightPaintsNothingAndAnEmptyTextItsFrame) {
    auto* text = AddPaintTestText(picture, 0);
    text->SetBrush(MakeBrushInfo(kBrushStyleSolid, kPaintGreen, clBlack, 0));
    TFontInfo font = text->Font();
    // A font of size 0 suppresses the whole figure, its green fill included, whereas the empty
    // text below still paints its fill. The blank case comes first because the image is not wiped
    // between the two.
    font.Size = 0;
    text->SetFont(font);
    Paint();
    EXPECT_EQ(At(20, 25), kPaintWhite);
    font.Size = 10;
    text->SetFont(font);
    text->SetText("");
    EXPECT_TRUE(text->Lines().empty());
    Paint();
    EXPECT_EQ(At(20, 25), kPaintGreen);
}

TEST_F(PicturePaintTest, TextThatDoesNotFitItsTransformIsLeftOut) {
    AddPaintTestText(picture, 0);
    TMatrixTransform squeeze(1);
    // Lengths halve, but the bottom edge shrinks to a quarter.
    squeeze.Matrix.Scale(0.25, 1);
    squeeze.Matrix.Translate(0.02, 0);
    TPaintOptions options;
    options.Transform = &squeeze;
    Paint(options);
    EXPECT_GE(InkBox().Right, 0);
    image.Image.fill(Qt::white);
    options.FitTexts = 1;
    Paint(options);
    EXPECT_LT(InkBox().Right, 0);
}

std::string PaintTestImageFile(const QImage& image, const char* format) {
    QByteArray bytes;
    QBuffer buffer(&bytes);
    // QImage writes to a device that must already be open; the buffer collects the encoded file in
    // memory without touching the disk.
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, format);
    return bytes.toStdString();
}

TPictureFigure* AddPaintTestPicture(TVectImage& picture, const QImage& image, uint8_t kind, const char* format) {
    auto* figure = static_cast<TPictureFigure*>(picture.Add(std::make_unique<TPictureFigure>()));
    figure->SetBounds(TDRect{0.005, 0.005, 0.045, 0.045});
    figure->SetPen(MakePenInfo(kPenStyleClear, clBlack, kPenModeCopy, 0, 1));
    figure->SetBrush(MakeBrushInfo(kBrushStyleClear, clWhite, clWhite, 0));
    figure->SetGraphic(std::make_unique<TFigureGraphic>(kind, PaintTestImageFile(image, format)));
    return figure;
}

TEST_F(PicturePaintTest, ProportionalImageAtTopMiddleOrBottom) {
    QImage red(200, 100, QImage::Format_RGB32);
    red.fill(Qt::red);
    struct TCase {
        uint8_t VerAlign;
        double Top, Bottom; // mm
    };
    // The image is twice as wide as tall, so in the 40 mm square it becomes 40 x 20 mm and 20 mm
    // stay free: at the top it spans 45 to 25 mm, centred 35 to 15, at the bottom 25 to 5.
    for (const TCase c : {TCase{zepaTop, 45, 25}, TCase{zepaVerCenter, 35, 15}, TCase{zepaBottom, 25, 5}}) {
        SCOPED_TRACE(int(c.VerAlign));
        image.Image.fill(Qt::white);
        picture.Clear();
        auto* figure = AddPaintTestPicture(picture, red, kGraphicBitmap, "BMP");
        figure->SetStretch(zepsProportional);
        figure->SetVerAlign(c.VerAlign);
        // The lower left colour of a bitmap counts as transparent unless this is off, and an
        // all-red image would vanish.
        figure->SetTransparentBack(false);
        Paint();
        const TRect box = InkBox();
        EXPECT_NEAR(box.Left, 50, 1);
        EXPECT_NEAR(box.Right, 449, 1);
        EXPECT_NEAR(box.Top, 500 - c.Top * 10, 1);
        // InkBox gives the last inked row, one less than the edge itself.
        EXPECT_NEAR(box.Bottom, 500 - c.Bottom * 10 - 1, 1);
        EXPECT_EQ(At(25, (c.Top + c.Bottom) / 2), kPaintRed);
    }
}

TEST_F(PicturePaintTest, TransparentBackOfABitmapIsItsLowerLeftColour) {
    QImage halves(100, 100, QImage::Format_RGB32);
    halves.fill(Qt::green);
    for (int y = 0; y < 100; ++y)
        for (int x = 50; x < 100; ++x) halves.setPixel(x, y, qRgb(255, 0, 0));
    auto* figure = AddPaintTestPicture(picture, halves, kGraphicBitmap, "BMP");
    figure->SetStretch(zepsFitToBounds);
    Paint();
    EXPECT_EQ(At(15, 25), kPaintWhite);
    EXPECT_EQ(At(35, 25), kPaintRed);
    // The first paint shows that a new picture figure has the transparent back switched on. The
    // second needs no wipe, since the opaque image covers the same square completely.
    figure->SetTransparentBack(false);
    Paint();
    EXPECT_EQ(At(15, 25), kPaintGreen);
}

TEST_F(PicturePaintTest, IconsAndJpegImagesAreDecoded) {
    QImage icon(32, 32, QImage::Format_ARGB32);
    icon.fill(qRgba(0, 0, 255, 255));
    for (int y = 0; y < 32; ++y)
        for (int x = 0; x < 16; ++x) icon.setPixel(x, y, qRgba(0, 0, 0, 0));
    auto* figure = AddPaintTestPicture(picture, icon, kGraphicIcon, "ICO");
    figure->SetStretch(zepsFitToBounds);
    ASSERT_EQ(figure->Graphic()->Width(), 32);
    Paint();
    EXPECT_EQ(At(15, 25), kPaintWhite);
    EXPECT_EQ(At(35, 25), RGB(0, 0, 255));

    picture.Clear();
    image.Image.fill(Qt::white);
    QImage gray(40, 20, QImage::Format_RGB32);
    gray.fill(qRgb(128, 128, 128));
    // JPEG may alter the grey slightly, so the size of the inked area is checked and not its
    // colour.
    figure = AddPaintTestPicture(picture, gray, kGraphicJpeg, "JPEG");
    figure->SetStretch(zepsNone);
    ASSERT_EQ(figure->Graphic()->Width(), 40);
    Paint();
    // One image pixel per device pixel, centred: 40 x 20 pixels around (250, 250).
    const TRect box = InkBox();
    EXPECT_EQ(box.Right - box.Left + 1, 40);
    EXPECT_EQ(box.Bottom - box.Top + 1, 20);
}

TEST_F(PicturePaintTest, MetafilesAndTheOutlineModeDrawOnlyTheFrame) {
    auto* figure = static_cast<TPictureFigure*>(picture.Add(std::make_unique<TPictureFigure>()));
    figure->SetBounds(TDRect{0.01, 0.01, 0.03, 0.02});
    figure->SetBrush(MakeBrushInfo(kBrushStyleSolid, kPaintGreen, clBlack, 0));
    // The bytes of a metafile are kept but not drawn, so three letters are enough here and the
    // green fill is what remains at the centre.
    figure->SetGraphic(std::make_unique<TFigureGraphic>(kGraphicMetafile, "EMF"));
    Paint();
    EXPECT_EQ(At(20, 15), kPaintGreen);

    QImage red(10, 10, QImage::Format_RGB32);
    red.fill(Qt::red);
    figure->SetGraphic(std::make_unique<TFigureGraphic>(kGraphicBitmap, PaintTestImageFile(red, "BMP")));
    // Without this the red image would be transparent, and a white centre would prove nothing
    // about the outline mode.
    figure->SetTransparentBack(false);
    image.Image.fill(Qt::white);
    TPaintOptions options;
    options.MaskMode = kFigureModeXorOutline;
    Paint(options);
    EXPECT_EQ(At(20, 15), kPaintWhite);
    EXPECT_EQ(image.At(100, 350), kPaintBlack);
}

} // namespace
} // namespace korvo

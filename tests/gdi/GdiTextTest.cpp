#include <gtest/gtest.h>

#include <QFontInfo>
#include <QFontMetrics>

#include <set>

#include "gdi/GdiTestImage.h"
#include "platform/gdi/Canvas.h"
#include "platform/gdi/GdiPlus.h"

namespace korvo {
namespace {

using test::TGdiTestImage;

// The bounding box of the pixels that are not the background.
QRect GdiInkBox(const QImage& image, QRgb background) {
    QRect box;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            if ((image.pixel(x, y) & 0xFFFFFF) != (background & 0xFFFFFF)) box |= QRect(x, y, 1, 1);
    return box;
}

std::set<QRgb> GdiColoursOf(const QImage& image) {
    std::set<QRgb> colours;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x) colours.insert(image.pixel(x, y) & 0xFFFFFF);
    return colours;
}

HFONT GdiTestFont(int height, int escapement = 0) {
    LOGFONT log;
    log.lfHeight = height;
    log.lfEscapement = escapement;
    log.lfFaceName = "Arial";
    return CreateFontIndirect(log);
}

TEST(GdiTextTest, EscapementNinetyWithBottomAlignmentInksLeftOfAndAboveTheAnchor) {
    TGdiTestImage image(120, 120);
    HFONT font = GdiTestFont(-20, 900);
    SelectObject(image.DC, font);
    SetBkMode(image.DC, TRANSPARENT);
    SetTextAlign(image.DC, TA_BOTTOM | TA_LEFT);
    TextOut(image.DC, 60, 100, "Hello");
    QRect ink = GdiInkBox(image.Image, qRgb(255, 255, 255));
    ASSERT_FALSE(ink.isEmpty());
    EXPECT_LE(ink.right(), 60);
    EXPECT_LE(ink.bottom(), 100);
    EXPECT_GT(ink.height(), ink.width());
    SelectObject(image.DC, GetStockObject(SYSTEM_FONT));
    DeleteObject(font);
}

TEST(GdiTextTest, AlignmentsPlaceTheCellAroundTheAnchor) {
    HFONT font = GdiTestFont(-20);
    TEXTMETRIC tm;
    for (uint32_t align : {TA_TOP, TA_BASELINE, TA_BOTTOM}) {
        TGdiTestImage image(100, 60);
        SelectObject(image.DC, font);
        GetTextMetrics(image.DC, tm);
        SetBkColor(image.DC, RGB(255, 255, 0));
        SetTextAlign(image.DC, align);
        TextOut(image.DC, 10, 30, "Hg");
        QRect box = GdiInkBox(image.Image, qRgb(255, 255, 255));
        int top = align == TA_TOP ? 30 : align == TA_BASELINE ? 30 - tm.tmAscent : 30 - tm.tmHeight;
        EXPECT_EQ(box.top(), top) << align;
        EXPECT_EQ(box.height(), tm.tmHeight) << align;
        EXPECT_EQ(box.left(), 10);
        SelectObject(image.DC, GetStockObject(SYSTEM_FONT));
    }
    DeleteObject(font);
}

TEST(GdiTextTest, AliasedTextHasOnlyItsTwoColoursAndAntialiasedTextHasGreys) {
    TGdiTestImage image(120, 40);
    HFONT font = GdiTestFont(-24);
    SelectObject(image.DC, font);
    SetTextColor(image.DC, RGB(0, 0, 0));
    SetBkColor(image.DC, RGB(255, 255, 255));
    TextOut(image.DC, 4, 4, "Wave");
    EXPECT_EQ(GdiColoursOf(image.Image), (std::set<QRgb>{0x000000, 0xFFFFFF}));

    TGdiTestImage smooth(120, 40);
    gdiplus::Graphics graphics(smooth.DC);
    graphics.SetTextRenderingHint(gdiplus::TextRenderingHintAntiAlias);
    gdiplus::Font face("Arial", 24);
    gdiplus::SolidBrush black(gdiplus::Color(0, 0, 0));
    graphics.DrawString("Wave", face, gdiplus::PointF{4, 4}, nullptr, black);
    EXPECT_GT(GdiColoursOf(smooth.Image).size(), 2u);
    SelectObject(image.DC, GetStockObject(SYSTEM_FONT));
    DeleteObject(font);
}

TEST(GdiTextTest, ArialMeasuresAsItsMetricCompatibleFace) {
    TGdiTestImage image(10, 10);
    HFONT font = GdiTestFont(-20);
    SelectObject(image.DC, font);
    TPoint size;
    GetTextExtentPoint32(image.DC, "Korvo map", size);
    LOGFONT log;
    log.lfHeight = -20;
    log.lfFaceName = "Liberation Sans";
    HFONT liberation = CreateFontIndirect(log);
    SelectObject(image.DC, liberation);
    TPoint expected;
    GetTextExtentPoint32(image.DC, "Korvo map", expected);
    EXPECT_EQ(size.X, expected.X);
    EXPECT_GT(size.X, 60);
    SelectObject(image.DC, font);
    DeleteObject(liberation);
    EXPECT_EQ(QFontInfo(gdiplus::Font("Arial", 20).Face()).family(), "Liberation Sans");
    OUTLINETEXTMETRIC otm;
    GetOutlineTextMetrics(image.DC, otm);
    EXPECT_EQ(otm.otmAscent, otm.otmTextMetrics.tmAscent);
    EXPECT_GT(otm.otmEMSquare, 0u);
    SelectObject(image.DC, GetStockObject(SYSTEM_FONT));
    DeleteObject(font);
}

TEST(GdiPlusTest, AlphaBrushesHatchesAndPrependedTransforms) {
    TGdiTestImage image(100, 100);
    gdiplus::Graphics graphics(image.DC);
    gdiplus::SolidBrush halfRed(gdiplus::Color(128, 255, 0, 0));
    graphics.FillRectangle(halfRed, gdiplus::RectF{0, 0, 10, 10});
    QRgb blended = image.Image.pixel(5, 5);
    EXPECT_EQ(qRed(blended), 255);
    EXPECT_NEAR(qGreen(blended), 127, 1);

    gdiplus::HatchBrush cross(gdiplus::HatchStyleCross, gdiplus::Color(0, 0, 255), gdiplus::Color(0, 0, 0, 0));
    graphics.FillRectangle(cross, gdiplus::RectF{16, 0, 16, 16});
    EXPECT_EQ(image.At(16, 3), RGB(0, 0, 255));
    EXPECT_EQ(image.At(19, 8), RGB(0, 0, 255));
    EXPECT_EQ(image.At(19, 3), RGB(255, 255, 255));

    graphics.TranslateTransform(50, 50);
    graphics.RotateTransform(90);
    gdiplus::SolidBrush black(gdiplus::Color(0, 0, 0));
    graphics.FillRectangle(black, gdiplus::RectF{0, 0, 20, 5});
    EXPECT_EQ(image.At(47, 60), RGB(0, 0, 0));
    EXPECT_EQ(image.At(60, 52), RGB(255, 255, 255));

    gdiplus::StringFormat format;
    format.SetAlignment(gdiplus::StringAlignmentFar);
    format.SetLineAlignment(gdiplus::StringAlignmentFar);
    gdiplus::RectF box;
    graphics.MeasureString("Label", gdiplus::Font("Arial", 16), gdiplus::PointF{30, 40}, &format, &box);
    EXPECT_FLOAT_EQ(box.X + box.Width, 30);
    EXPECT_FLOAT_EQ(box.Y + box.Height, 40);
}

TEST(GdiPlusTest, ClipFromTheDeviceContextAndImageAttributes) {
    TGdiTestImage image(20, 10, RGB(0, 255, 0));
    HRGN left = CreateRectRgn(0, 0, 10, 10);
    SelectClipRgn(image.DC, left);
    DeleteObject(left);

    // A one-bit band: black pixels remapped to red, white made transparent.
    struct {
        BITMAPINFOHEADER Header;
        RGBQUAD Colors[2];
    } info{};
    info.Header.biWidth = 20;
    info.Header.biHeight = 1;
    info.Header.biBitCount = 1;
    info.Colors[1] = RGBQUAD{255, 255, 255, 0};
    const uint8_t row[4] = {0xF0, 0xF0, 0xF0, 0}; // per byte: four white pixels, four black
    gdiplus::Bitmap band(reinterpret_cast<const BITMAPINFO*>(&info), row);
    gdiplus::ImageAttributes attributes;
    gdiplus::ColorMap remap{gdiplus::Color(0, 0, 0), gdiplus::Color(255, 0, 0)};
    attributes.SetRemapTable(1, &remap);
    attributes.SetColorKey(gdiplus::Color(255, 255, 255), gdiplus::Color(255, 255, 255));
    gdiplus::Graphics graphics(image.DC);
    graphics.DrawImage(band, gdiplus::RectF{0, 0, 20, 10}, 0, 0, 20, 1, gdiplus::UnitPixel, &attributes);
    EXPECT_EQ(image.At(1, 5), RGB(0, 255, 0));  // white: the key
    EXPECT_EQ(image.At(5, 5), RGB(255, 0, 0));  // black: remapped
    EXPECT_EQ(image.At(8, 5), RGB(0, 255, 0));
    EXPECT_EQ(image.At(13, 5), RGB(0, 255, 0)); // black in the band, but outside the clip
}

TEST(CanvasTest, ToolsBecomeObjectsWhenDrawing) {
    TBitmap bitmap(40, 20);
    TCanvas& canvas = bitmap.Canvas();
    canvas.Brush().Color = clBtnFace;
    canvas.FillRect(TRect{0, 0, 40, 20});
    EXPECT_EQ(canvas.Pixel(5, 5), GetSysColor(COLOR_BTNFACE));
    canvas.Pen().Color = clRed;
    canvas.Pen().Mode = TPenMode::pmXor;
    canvas.MoveTo(0, 10);
    canvas.LineTo(40, 10);
    EXPECT_EQ(canvas.Pixel(5, 10), (GetSysColor(COLOR_BTNFACE) ^ clRed) & 0xFFFFFF);
    canvas.Pen().Mode = TPenMode::pmCopy;
    canvas.Brush().Style = TBrushStyle::bsClear;
    canvas.Rectangle(TRect{2, 2, 8, 8});
    EXPECT_EQ(canvas.Pixel(2, 5), clRed);
    EXPECT_EQ(canvas.Pixel(5, 5), GetSysColor(COLOR_BTNFACE));
    canvas.Font().SetSize(10);
    EXPECT_EQ(canvas.Font().Height, -13);
    EXPECT_GT(canvas.TextWidth("Нет"), 10);
    EXPECT_GE(canvas.TextHeight("Нет"), 13);

    TBitmap copy(40, 20);
    copy.Canvas().CopyRect(TRect{0, 0, 40, 20}, canvas, TRect{0, 0, 40, 20});
    EXPECT_EQ(copy.Canvas().Pixel(5, 10), canvas.Pixel(5, 10));
    EXPECT_EQ(PenModeToRop2(TPenMode::pmNotXor), R2_NOTXORPEN);
}

} // namespace
} // namespace korvo

/*
 * Checks shapes, GDI+ dashes and text by the pixels they leave. Several shape tests compare two
 * ways of painting the same thing: PaintBothWays runs both under equal transform and clip on
 * separate images, and CountPictures counts the differences. It also counts the painted pixels,
 * because two blank pictures would agree as well. The text tests select one Arial font through
 * SelectTestArial16, measure it first and then judge the drawn ink against the measured size or
 * the given rectangle.
 */
#include <gtest/gtest.h>

#include <QImage>

#include <array>
#include <vector>

#include "gdi/GdiTestImage.h"
#include "platform/gdi/GdiPlus.h"

namespace korvo {
namespace {

using test::TGdiTestImage;

// The pixels where two pictures of one size differ, and those of the first
// that are not white.
struct TPictureCounts {
    int Differing = 0;
    int Inked = 0;
};

// Walks the size of the first picture, so the second must be at least as large. Pixels are
// compared with their alpha byte, and qRgb sets that to 0xFF: only an opaque white pixel counts as
// not inked.
TPictureCounts CountPictures(const QImage& first, const QImage& second) {
    TPictureCounts counts;
    for (int y = 0; y < first.height(); ++y)
        for (int x = 0; x < first.width(); ++x) {
            counts.Differing += first.pixel(x, y) != second.pixel(x, y);
            counts.Inked += first.pixel(x, y) != qRgb(255, 255, 255);
        }
    return counts;
}

// Two pictures of a white image of the size under the world transform and a
// clip (SelectTestClip's kind of a and b): paint(way, dc) draws way 0, then 1.
template <class Paint>
std::array<QImage, 2> PaintBothWays(QSize size, const XFORM& world, int clip, const TRect& a, const TRect& b,
                                    Paint paint) {
    std::array<QImage, 2> painted;
    for (int way = 0; way < 2; ++way) {
        // Each way starts on its own white image and DC, so nothing drawn or selected by the first
        // can affect the second.
        TGdiTestImage image(size.width(), size.height());
        SetGraphicsMode(image.DC, GM_ADVANCED);
        SetWorldTransform(image.DC, world);
        test::SelectTestClip(image.DC, clip, a, b);
        // The callback deletes the pens and brushes it makes, so it has to select the old objects
        // back before it returns.
        paint(way, image.DC);
        painted[size_t(way)] = image.Image;
    }
    return painted;
}

TEST(GdiShapeTest, PolyPolygonAlternateLeavesTheInnerPartOpen) {
    TGdiTestImage image(30, 30);
    SelectObject(image.DC, GetStockObject(BLACK_BRUSH));
    SelectObject(image.DC, GetStockObject(NULL_PEN));
    // Both squares run in the same direction. At (10, 10) a ray crosses two edges, an even number,
    // so alternate mode leaves the part open; the winding number there is 2, not zero, so winding
    // mode fills it.
    const TPoint points[] = {{0, 0}, {20, 0}, {20, 20}, {0, 20}, {5, 5}, {15, 5}, {15, 15}, {5, 15}};
    const int32_t counts[] = {4, 4};
    PolyPolygon(image.DC, points, counts, 2);
    EXPECT_EQ(image.At(2, 2), RGB(0, 0, 0));
    EXPECT_EQ(image.At(10, 10), RGB(255, 255, 255));
    EXPECT_EQ(image.At(19, 19), RGB(0, 0, 0));
    // The right and lower edges of the outer square are not part of the fill.
    EXPECT_EQ(image.At(20, 20), RGB(255, 255, 255));
    SetPolyFillMode(image.DC, WINDING);
    PolyPolygon(image.DC, points, counts, 2);
    EXPECT_EQ(image.At(10, 10), RGB(0, 0, 0));
}

TEST(GdiShapeTest, PolyPolylineDrawsEachPartWithoutJoiningThem) {
    TGdiTestImage image(20, 20);
    const TPoint points[] = {{0, 2}, {10, 2}, {0, 8}, {10, 8}};
    const uint32_t counts[] = {2, 2};
    PolyPolyline(image.DC, points, counts, 2);
    EXPECT_EQ(image.At(5, 2), RGB(0, 0, 0));
    EXPECT_EQ(image.At(5, 8), RGB(0, 0, 0));
    // A line joining the parts would run from (10, 2) to (0, 8), and (5, 5) is its midpoint.
    EXPECT_EQ(image.At(5, 5), RGB(255, 255, 255));
}

TEST(GdiShapeTest, RectangleOutlineStaysInsideItsRightAndBottomEdges) {
    TGdiTestImage image(20, 20);
    HBRUSH red = CreateSolidBrush(RGB(255, 0, 0));
    SelectObject(image.DC, red);
    Rectangle(image.DC, 2, 2, 12, 12);
    EXPECT_EQ(image.At(2, 5), RGB(0, 0, 0));
    // The right edge 12 is exclusive, so the one-pixel outline runs down column 11.
    EXPECT_EQ(image.At(11, 5), RGB(0, 0, 0));
    EXPECT_EQ(image.At(12, 5), RGB(255, 255, 255));
    EXPECT_EQ(image.At(6, 6), RGB(255, 0, 0));
    SelectObject(image.DC, GetStockObject(WHITE_BRUSH));
    DeleteObject(red);
}

// FillRect covers the pixels a polygon of its corners fills, through any
// world transform and clip.
TEST(GdiShapeTest, FillRectCoversThePixelsOfItsPolygon) {
    struct TCase {
        const char* Name;
        XFORM World;
        int Clip; // 0 none, 1 one rectangle, 2 two
    };
    // The cases keep the rectangle on the 40 x 36 image: doubled and moved by one it spans x = 7
    // to 35 and y = 9 to 31, mirrored it spans x = 23 to 37. Halved, its left and right edges fall
    // at 1.75 and 8.75, where the rounding of both ways has to agree.
    const TCase cases[] = {
        {"identity", XFORM{}, 0},
        {"moved, clipped", XFORM{1, 0, 0, 1, 3, -2}, 1},
        {"doubled, clipped by two", XFORM{2, 0, 0, 2, 1, 1}, 2},
        {"mirrored", XFORM{-1, 0, 0, 1, 40, 0}, 0},
        {"halved: corners between pixels", XFORM{0.5f, 0, 0, 0.5f, 0.25f, 0}, 2},
    };
    const TRect rect{3, 4, 17, 15};
    for (const TCase& c : cases)
        for (const bool hatched : {false, true}) {
            const std::array<QImage, 2> painted = PaintBothWays(
                QSize(40, 36), c.World, c.Clip, TRect{0, 0, 12, 20}, TRect{14, 8, 40, 36}, [&](int way, HDC dc) {
                    HBRUSH brush =
                        hatched ? CreateHatchBrush(HS_DIAGCROSS, RGB(0, 0, 255)) : CreateSolidBrush(RGB(255, 0, 0));
                    if (way == 0) {
                        FillRect(dc, rect, brush);
                    } else {
                        const HGDIOBJ oldBrush = SelectObject(dc, brush);
                        // An outline would add pixels that FillRect does not paint.
                        const HGDIOBJ oldPen = SelectObject(dc, GetStockObject(NULL_PEN));
                        const TPoint corners[] = {{rect.Left, rect.Top}, {rect.Right, rect.Top},
                                                  {rect.Right, rect.Bottom}, {rect.Left, rect.Bottom}};
                        Polygon(dc, corners, 4);
                        SelectObject(dc, oldPen);
                        SelectObject(dc, oldBrush);
                    }
                    DeleteObject(brush);
                });
            const TPictureCounts counts = CountPictures(painted[0], painted[1]);
            // The hatched rounds also show that both ways align the pattern alike, which a solid
            // brush cannot tell.
            EXPECT_EQ(counts.Differing, 0) << c.Name << (hatched ? ", hatched" : ", solid");
            EXPECT_GT(counts.Inked, 0) << c.Name;
        }
}

// A thin solid pen under a clip of two rectangles paints what it paints
// under each rectangle alone.
TEST(GdiShapeTest, ThinPenClippedByTwoRectanglesPaintsTheirUnion) {
    const TPoint points[] = {{1, 1}, {38, 30}, {2, 33}, {30, 2}, {20, 39}, {1, 1}};
    // The rectangles are disjoint, with columns 15 to 17 free between them, so the two passes on
    // the second image do not overlap.
    const TRect a{0, 0, 15, 25}, b{18, 10, 40, 40};
    TGdiTestImage both(40, 40), each(40, 40);
    for (HDC dc : {both.DC, each.DC}) SelectObject(dc, GetStockObject(BLACK_PEN));
    test::SelectTestClip(both.DC, 2, a, b);
    Polyline(both.DC, points, 6);
    for (const TRect& r : {a, b}) {
        // The second round relies on this replacing the clip of the first: the intersection of
        // both rectangles is empty, and nothing of the second would be painted.
        test::SelectTestClip(each.DC, 1, r, r);
        Polyline(each.DC, points, 6);
    }
    int differing = 0, inked = 0;
    for (int y = 0; y < 40; ++y)
        for (int x = 0; x < 40; ++x) {
            differing += both.At(x, y) != each.At(x, y);
            inked += both.At(x, y) == RGB(0, 0, 0);
        }
    EXPECT_EQ(differing, 0);
    EXPECT_GT(inked, 60);
}

// A polyline of a thin solid pen paints the pixels its segments paint one
// by one (MoveToEx and LineTo), whatever the transform, clip and reach of
// the points.
TEST(GdiShapeTest, PolylinePaintsThePixelsOfItsSegments) {
    struct TCase {
        const char* Name;
        XFORM World;
        int Clip; // 0 none, 1 one rectangle, 2 two
        // Width 0 stays one pixel wide under any transform. Width 1 would grow with a scale, and
        // the one case that uses it only moves the points.
        int PenWidth;
        std::vector<TPoint> Points;
    };
    const std::vector<TPoint> star{{1, 1}, {38, 30}, {2, 33}, {30, 2}, {20, 39}, {1, 1}, {39, 1}};
    const std::vector<TPoint> leaving{{-30, 5}, {10, 20}, {70, 25}, {20, 80}, {5, -40}, {39, 39}};
    // Each coordinate fits 32 bits, but the last segment spans 4000000000 in y, more than a signed
    // 32-bit integer holds.
    const std::vector<TPoint> far{{-2000000000, 3}, {20, 20}, {3, 2000000000}, {2000000000, -2000000000}};
    const TCase cases[] = {
        {"identity", XFORM{}, 0, 0, star},
        {"moved by whole pixels, clipped", XFORM{1, 0, 0, 1, 3, -2}, 1, 1, star},
        {"clipped by two", XFORM{}, 2, 0, star},
        {"leaving the surface", XFORM{1, 0, 0, 1, -4, 6}, 0, 0, leaving},
        {"far points", XFORM{}, 1, 0, far},
        {"moved by half a pixel", XFORM{1, 0, 0, 1, 0.5f, 0.5f}, 0, 0, star},
        {"doubled", XFORM{2, 0, 0, 2, 0, 0}, 0, 0, leaving},
    };
    for (const TCase& c : cases) {
        const std::array<QImage, 2> painted = PaintBothWays(
            QSize(40, 40), c.World, c.Clip, TRect{0, 0, 15, 25}, TRect{18, 10, 40, 40}, [&](int way, HDC dc) {
                const HPEN pen = CreatePen(PS_SOLID, c.PenWidth, RGB(200, 0, 0));
                const HGDIOBJ oldPen = SelectObject(dc, pen);
                const int count = int(c.Points.size());
                if (way == 0) {
                    // Two parts: the first three points, then the rest from the third.
                    std::vector<TPoint> parts(c.Points.begin(), c.Points.begin() + 3);
                    // The third point is repeated to begin the second part, so no segment is lost.
                    // The 7 points of the star become 8, in parts of 3 and 5. A case needs at
                    // least 4 points, or the second part would have no segment.
                    parts.insert(parts.end(), c.Points.begin() + 2, c.Points.end());
                    const uint32_t counts[] = {3, uint32_t(count - 2)};
                    PolyPolyline(dc, parts.data(), counts, 2);
                } else {
                    // LineTo leaves out its end point, but the next segment starts there, so the
                    // joints are painted in this way too.
                    for (int i = 1; i < count; ++i) {
                        MoveToEx(dc, c.Points[size_t(i - 1)].X, c.Points[size_t(i - 1)].Y, nullptr);
                        LineTo(dc, c.Points[size_t(i)].X, c.Points[size_t(i)].Y);
                    }
                }
                SelectObject(dc, oldPen);
                DeleteObject(pen);
            });
        const TPictureCounts counts = CountPictures(painted[0], painted[1]);
        EXPECT_EQ(counts.Differing, 0) << c.Name;
        EXPECT_GT(counts.Inked, 10) << c.Name;
    }
}

TEST(GdiPlusTest, PenDashPatternsAreInPenWidths) {
    TGdiTestImage image(60, 10);
    gdiplus::Graphics graphics(image.DC);
    gdiplus::Pen pen(gdiplus::Color(0, 0, 0), 1);
    // With a width of 1 the dash covers x = 0 to 15, the gap 15 to 22 and the next dash 22 to 37.
    // So columns 1 and 13 are black, 18 is white and 25 is black again.
    const float pattern[] = {15, 7};
    ASSERT_EQ(pen.SetDashPattern(pattern, 2), gdiplus::Ok);
    EXPECT_EQ(pen.GetDashStyle(), gdiplus::DashStyleCustom);
    // A y of 5.5 is the centre of pixel row 5, so the line falls on that one row.
    graphics.DrawLine(pen, gdiplus::PointF{0, 5.5f}, gdiplus::PointF{44, 5.5f});
    EXPECT_EQ(image.At(1, 5), RGB(0, 0, 0));
    EXPECT_EQ(image.At(13, 5), RGB(0, 0, 0));
    EXPECT_EQ(image.At(18, 5), RGB(255, 255, 255));
    EXPECT_EQ(image.At(25, 5), RGB(0, 0, 0));
    // One length alone is refused, although the array behind it holds two.
    EXPECT_EQ(pen.SetDashPattern(pattern, 1), gdiplus::InvalidParameter);
}

} // namespace
} // namespace korvo

namespace korvo {
namespace {

using test::TGdiTestImage;

// Arial of 16 pixels selected into dc; the caller deletes it after selecting the system font back.
HFONT SelectTestArial16(HDC dc) {
    LOGFONT log;
    // A negative height sets the size of the characters themselves; a positive one would include
    // the internal leading of the line.
    log.lfHeight = -16;
    log.lfFaceName = "Arial";
    HFONT font = CreateFontIndirect(log);
    SelectObject(dc, font);
    return font;
}

TEST(GdiTextTest, DrawTextCentresOneLineAndClipsToItsRectangle) {
    TGdiTestImage image(100, 40);
    HFONT font = SelectTestArial16(image.DC);
    SetBkMode(image.DC, TRANSPARENT);
    TRect size{0, 0, 0, 0};
    // DT_CALCRECT only measures: it sets the rectangle and returns the height, and draws nothing.
    const int height = DrawText(image.DC, "Нет", &size, DT_CALCRECT | DT_SINGLELINE);
    EXPECT_EQ(size.Bottom, height);
    TRect cell{10, 0, 90, 40};
    DrawText(image.DC, "Нет", &cell, DT_SINGLELINE | DT_CENTER | DT_VCENTER);
    // Starts empty and grows by each pixel that is not white, so it ends as the bounding box of
    // the drawn text.
    QRect ink;
    for (int y = 0; y < 40; ++y)
        for (int x = 0; x < 100; ++x)
            if ((image.Image.pixel(x, y) & 0xFFFFFF) != 0xFFFFFF) ink |= QRect(x, y, 1, 1);
    ASSERT_FALSE(ink.isEmpty());
    // The cell runs from 10 to 90 and 0 to 40, so its centre is (50, 20). The tolerance allows for
    // ink that does not sit evenly in its line box.
    EXPECT_NEAR(ink.center().x(), 50, 3);
    EXPECT_NEAR(ink.center().y(), 20, 4);

    TGdiTestImage clipped(40, 40);
    SelectObject(clipped.DC, font);
    SetBkColor(clipped.DC, RGB(255, 0, 0));
    TRect box{0, 0, 10, 10};
    // ETO_OPAQUE fills the box with the background colour and ETO_CLIPPED cuts the text at its
    // edges. The text is wider than the 10 x 10 box, so without the cut it would leave ink
    // outside.
    ExtTextOut(clipped.DC, 0, 0, ETO_OPAQUE | ETO_CLIPPED, &box, "Wide text");
    int red = 0, outside = 0;
    for (int y = 0; y < 40; ++y)
        for (int x = 0; x < 40; ++x) {
            if (clipped.At(x, y) == RGB(255, 0, 0)) ++red;
            if ((x >= 10 || y >= 10) && clipped.At(x, y) != RGB(255, 255, 255)) ++outside;
        }
    EXPECT_GT(red, 20);
    EXPECT_EQ(outside, 0);
    // The font is selected into two DCs, and both have to release it before it is deleted.
    SelectObject(image.DC, GetStockObject(SYSTEM_FONT));
    SelectObject(clipped.DC, GetStockObject(SYSTEM_FONT));
    DeleteObject(font);
}

TEST(GdiTextTest, DrawTextBreaksLinesAndWrapsWords) {
    TGdiTestImage image(200, 200);
    HFONT font = SelectTestArial16(image.DC);
    SetBkMode(image.DC, TRANSPARENT);
    TEXTMETRIC metrics;
    GetTextMetrics(image.DC, metrics);
    TPoint word;
    // The measured width plus 4 is used below as a line width that holds one word but not two.
    GetTextExtentPoint32(image.DC, "слово", word);
    struct TCase {
        const char* Text;
        int Width;
        uint32_t Format;
        int Lines;
    };
    // A carriage return with line feed counts as one break, like a line feed alone, which gives 3
    // lines. Without DT_WORDBREAK a narrow rectangle does not wrap, and a single word wider than
    // the rectangle stays whole on 1 line.
    for (const TCase c : {TCase{"слово слово", 1000, 0, 1}, TCase{"слово\r\nслово\nслово", 1000, 0, 3},
                          TCase{"слово слово слово", word.X + 4, DT_WORDBREAK, 3},
                          TCase{"слово слово слово", word.X + 4, 0, 1}, TCase{"словослово", 5, DT_WORDBREAK, 1}}) {
        SCOPED_TRACE(c.Text);
        TRect r{0, 0, c.Width, 0};
        EXPECT_EQ(DrawText(image.DC, c.Text, &r, c.Format | DT_CALCRECT), c.Lines * metrics.tmHeight);
        EXPECT_EQ(r.Bottom, c.Lines * metrics.tmHeight);
    }
    // Drawn: the third line lies below the second, and nothing below the rectangle.
    TRect cell{10, 10, 10 + word.X + 4, 10 + 2 * metrics.tmHeight};
    DrawText(image.DC, "слово слово слово", &cell, DT_WORDBREAK | DT_CENTER);
    int inkInside = 0, inkBelow = 0;
    for (int y = 0; y < 200; ++y)
        for (int x = 0; x < 200; ++x) {
            if (image.At(x, y) == RGB(255, 255, 255)) continue;
            if (y < cell.Bottom) ++inkInside;
            else ++inkBelow;
        }
    EXPECT_GT(inkInside, 0);
    EXPECT_EQ(inkBelow, 0);
    SelectObject(image.DC, GetStockObject(SYSTEM_FONT));
    DeleteObject(font);
}

} // namespace
} // namespace korvo

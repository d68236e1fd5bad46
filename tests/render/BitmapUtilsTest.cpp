// Tiled bitmap fills of device polygons: the memory-bitmap records, the tile
// grid of the fill rectangle, seamless fills over separate passes in both
// forms, the crossing rules against QPainter's even-odd fill, and buffers
// larger than 16-bit indexes reach.
#include <gtest/gtest.h>

#include <QImage>
#include <QPainter>
#include <QPolygon>

#include <vector>

#include "gdi/GdiTestImage.h"
#include "render/BitmapUtils.h"
#include "render/DeviceInfos.h"
#include "support/ImageCompare.h"
#include "support/TestSupport.h"

namespace korvo {
namespace {

using test::TGdiTestImage;

// Paints small tiles through the scan-line and the path form of the fill and compares the pixels
// with a reference. AddTestPolygon turns corner lists into device points, TTestTile supplies the
// image and mask bitmaps, and TDeviceInfo carries the device rectangle that bounds a pass. The
// tile grid hangs on an origin given by the caller, which is what lets separate passes join. Other
// tests cover the bitmap records themselves, the rectangle to be tiled and input that must paint
// nothing.
constexpr COLORREF kTileRed = RGB(200, 30, 60);

// A tile as the fill takes it: a colour image on black and a mask, black
// where the image has a pixel. Pixel(x, y) gives a colour or clNone.
struct TTestTile {
    // The image is in colour and the mask monochrome, both of the same size. The scoped records
    // keep the bitmaps alive as long as the tile.
    TScopedMemoryBitmap Image, Mask;

    template <class Pixel> TTestTile(int width, int height, Pixel pixel) {
        CreateMemoryBitmap(Image.Rec, 0, width, false, height);
        CreateMemoryBitmap(Mask.Rec, 0, width, true, height);
        for (int y = 0; y < height; ++y)
            for (int x = 0; x < width; ++x) {
                // A left-out pixel becomes black in the image and white in the mask. Any other
                // keeps its colour in the image and is black in the mask.
                const TColor c = pixel(x, y);
                SetPixel(Image.Rec.DC, x, y, c == clNone ? clBlack : c);
                SetPixel(Mask.Rec.DC, x, y, c == clNone ? clWhite : clBlack);
            }
        // The DCs are given up once the pixels are set, because GDI lets a bitmap be selected into
        // one DC at a time and the fill needs these bitmaps. The bitmaps themselves stay.
        ReleaseMemoryDC(Image.Rec);
        ReleaseMemoryDC(Mask.Rec);
    }
};

// A 5 x 4 tile whose pixels tell where in the tile they are; every third is left out.
TTestTile MakeTellingTile() {
    // Red encodes the column and green the row, so a shifted tile shows up as a wrong colour.
    // Pixel (1, 2) gives 1 + 4 = 5, not a multiple of 3, and so has red 60, green 110 and blue
    // 200; pixel (0, 0) is left out.
    return TTestTile(5, 4, [](int x, int y) -> TColor {
        return (x + 2 * y) % 3 == 0 ? clNone : RGB(uint8_t(40 * x + 20), uint8_t(50 * y + 10), 200);
    });
}

// Adds one closed part. It is marked closed while still current and then flushed, so a further
// call starts a part of its own.
void AddTestPolygon(TDevPoints& points, const std::vector<TPoint>& corners) {
    for (const TPoint& p : corners) points.Current().AddPoint(p, 1);
    points.Current().SetClosed(true);
    points.FlushPart();
}

// One paint call: the device rectangle it may cover and the polygons it fills there.
struct TFillPass {
    TRect DeviceRect;
    std::vector<std::vector<TPoint>> Polygons;
};

// The passes painted one after another on one white image.
QImage FillInPasses(const std::vector<TFillPass>& passes, bool path, const TTestTile& tile, const TPoint& origin) {
    TGdiTestImage image(40, 34);
    TCanvas canvas(image.DC);
    for (const TFillPass& pass : passes) {
        // Device info and points are built afresh for each pass. Only the canvas, the tile and the
        // origin are shared, so a seamless result has to come from the origin.
        TDeviceInfo info;
        info.SetDevice(TPoint{96, 96}, pass.DeviceRect);
        TDevPoints points;
        for (const auto& polygon : pass.Polygons) AddTestPolygon(points, polygon);
        if (path) FillDevPointsByPath(info, canvas, points, origin, tile.Mask.Rec.Bitmap, tile.Image.Rec.Bitmap);
        else FillDevPointsByScanLines(info, canvas, points, origin, tile.Mask.Rec.Bitmap, tile.Image.Rec.Bitmap);
    }
    // A deep copy, because the local test image ends with this function.
    return image.Image.copy();
}

TEST(BitmapUtilsTest, MemoryBitmapsCountAmongTheLiveBitmaps) {
    // The count covers the whole program, so the test compares with the value at its start and not
    // with zero.
    const int32_t before = CountedGdiBitmapCount();
    MemoryBitmap colour, mono, attached;
    CreateMemoryBitmap(colour, 0, 6, false, 3);
    CreateMemoryBitmap(mono, 0, 6, true, 3);
    EXPECT_EQ(CountedGdiBitmapCount(), before + 2);
    EXPECT_TRUE(colour.Owned);
    BITMAP info;
    ASSERT_TRUE(GetObject(mono.Bitmap, info));
    EXPECT_EQ(info.bmWidth, 6);
    EXPECT_EQ(info.bmHeight, 3);
    EXPECT_EQ(info.bmBitsPixel, 1);

    // Releasing the DC keeps the bitmap, which can then be attached to a second record. That
    // record gets a DC of its own but does not own the bitmap, so freeing it leaves the count at
    // two more than before.
    ReleaseMemoryDC(colour);
    EXPECT_EQ(colour.DC, 0u);
    AttachMemoryBitmap(attached, 0, colour.Bitmap);
    EXPECT_FALSE(attached.Owned);
    EXPECT_NE(attached.DC, 0u);
    FreeMemoryBitmap(attached); // the caller's bitmap stays
    EXPECT_EQ(attached.DC, 0u);
    EXPECT_EQ(CountedGdiBitmapCount(), before + 2);

    EXPECT_NE(colour.Bitmap, 0u);
    FreeMemoryBitmap(colour);
    FreeMemoryBitmap(mono);
    EXPECT_EQ(CountedGdiBitmapCount(), before);

    ClearMemoryBitmap(mono);
    EXPECT_FALSE(mono.Owned);
    EXPECT_EQ(mono.Bitmap, 0u);
    EXPECT_EQ(mono.DC, 0u);
}

// The left and top edges move back from the device edge to the nearest grid line, while the right
// and bottom edges are the smaller of the device edge and the polygon bounds. With 5 x 4 tiles and
// origin (2, 3), device left 13 gives 2 + 2 * 5 = 12 and device top 7 is itself a line, 3 + 4.
// Device corner (0, 0) gives (-3, -1), even though the polygon starts at (12, 9).
TEST(BitmapUtilsTest, FillRectangleStartsOnTheTileGrid) {
    TDevPoints points;
    AddTestPolygon(points, {{12, 9}, {30, 9}, {30, 25}, {12, 25}});
    const struct {
        TRect device;
        TPoint origin;
        TRect expected;
    } cases[] = {
        {{0, 0, 40, 40}, {2, 3}, {-3, -1, 30, 25}},     // device edge before the origin
        {{13, 7, 40, 40}, {2, 3}, {12, 7, 30, 25}},     // after it
        {{12, 11, 28, 20}, {2, 3}, {12, 11, 28, 20}},   // on a grid line; bounds cut by the device
        {{0, 0, 40, 40}, {-7, -5}, {-2, -1, 30, 25}},
    };
    for (const auto& c : cases) {
        TDeviceInfo info;
        info.SetDevice(TPoint{96, 96}, c.device);
        TRect rect;
        ASSERT_TRUE(DevPointsFillRect(info, points, c.origin, 5, 4, rect));
        EXPECT_EQ(rect, c.expected) << c.device.Left << "," << c.device.Top;
    }
    TDeviceInfo info;
    info.SetDevice(TPoint{96, 96}, TRect{36, 0, 40, 40});
    TRect rect;
    // The result is false when there is nothing to fill: here the device starts at x = 36 and the
    // polygon ends at 30. Without any points it is false as well.
    EXPECT_FALSE(DevPointsFillRect(info, points, TPoint{0, 0}, 5, 4, rect)); // right of the polygons
    TDevPoints empty;
    EXPECT_FALSE(DevPointsFillRect(info, empty, TPoint{0, 0}, 5, 4, rect));
}

TEST(BitmapUtilsTest, PassesJoinWithoutASeamInBothForms) {
    const TTestTile tile = MakeTellingTile();
    const TPoint origin{2, 3};
    const std::vector<TPoint> left{{3, 2}, {20, 2}, {20, 30}, {3, 30}};
    const std::vector<TPoint> right{{20, 2}, {37, 2}, {37, 30}, {20, 30}};
    const std::vector<TPoint> both{{3, 2}, {37, 2}, {37, 30}, {3, 30}};
    // The second pass starts at device (13, 1), which is no grid corner for origin (2, 3). A grid
    // counted from the device edge would shift its tiles against the first pass. The polygons
    // share the edge x = 20, where a gap would show too.
    const std::vector<TFillPass> twoPasses{{{0, 0, 40, 34}, {left}}, {{13, 1, 40, 34}, {right}}};
    const std::vector<TFillPass> onePass{{{0, 0, 40, 34}, {both}}};
    test::TempDir dir;
    for (bool path : {false, true}) {
        const QImage joined = FillInPasses(twoPasses, path, tile, origin);
        EXPECT_TRUE(test::ImagesMatch(joined, FillInPasses(onePass, path, tile, origin), {}, dir.Path(),
                                      path ? "path" : "scanlines"));
        // The grid through the origin: device (8, 5) shows tile pixel (1, 2).
        EXPECT_EQ(joined.pixel(8, 5) & 0xFFFFFFu, 0x3C6EC8u) << "path " << path;
    }
    EXPECT_TRUE(test::ImagesMatch(FillInPasses(twoPasses, false, tile, origin),
                                  FillInPasses(twoPasses, true, tile, origin), {}, dir.Path(), "forms"));
}

TEST(BitmapUtilsTest, ScanLinesCrossEdgesAsTheEvenOddFill) {
    // A horizontal top and bottom edge, a vertex (30, 20) between an upper and
    // a lower edge, and slopes whose crossings fall between pixel centres.
    const std::vector<TPoint> corners{{16, 0}, {20, 0}, {30, 20}, {20, 40}, {4, 40}, {4, 8}};
    // A second part with a vertical edge.
    const std::vector<TPoint> notch{{8, 16}, {14, 16}, {14, 30}, {8, 30}};
    // One colour and no left-out pixels, so a difference can only come from the outline and not
    // from the tile.
    const TTestTile tile(3, 3, [](int, int) { return kTileRed; });

    // The reference comes from QPainter. The edge from (20, 0) to (30, 20) moves half a pixel per
    // row, so at the row centres it crosses at 20.25, 20.75, 21.25 and so on, never exactly on a
    // pixel centre, where rounding could decide.
    QImage expected(40, 44, QImage::Format_RGB32);
    expected.fill(Qt::white);
    {
        QPainter painter(&expected);
        // Without antialiasing a pixel is either filled or not, and without a pen no outline
        // widens the area. The exact comparison needs both.
        painter.setRenderHint(QPainter::Antialiasing, false);
        painter.setPen(Qt::NoPen);
        painter.setBrush(QColor(200, 30, 60));
        QPainterPath area;
        // The second part lies wholly inside the first, so the even-odd rule makes it a hole.
        area.setFillRule(Qt::OddEvenFill);
        for (const auto* part : {&corners, &notch}) {
            QPolygon polygon;
            for (const TPoint& p : *part) polygon << QPoint(p.X, p.Y);
            area.addPolygon(polygon);
            area.closeSubpath();
        }
        painter.drawPath(area);
    }
    test::TempDir dir;
    for (bool path : {false, true}) {
        TGdiTestImage image(40, 44);
        TCanvas canvas(image.DC);
        TDeviceInfo info;
        info.SetDevice(TPoint{96, 96}, TRect{0, 0, 40, 44});
        TDevPoints points;
        AddTestPolygon(points, corners);
        AddTestPolygon(points, notch);
        FillDevPointsWithBitmaps(info, canvas, points, path, TPoint{0, 0}, tile.Mask.Rec.Bitmap,
                                 tile.Image.Rec.Bitmap);
        EXPECT_TRUE(test::ImagesMatch(image.Image, expected, {}, dir.Path(), path ? "path" : "scanlines"));
    }
}

TEST(BitmapUtilsTest, NothingWithoutPolygonsOrImage) {
    const TTestTile tile(2, 2, [](int, int) { return kTileRed; });
    TGdiTestImage image(20, 20);
    // A deep copy, since a plain QImage copy shares its pixel data with the source.
    const QImage blank = image.Image.copy();
    TCanvas canvas(image.DC);
    TDeviceInfo info;
    info.SetDevice(TPoint{96, 96}, TRect{0, 0, 20, 20});
    TDevPoints empty;
    FillDevPointsWithBitmaps(info, canvas, empty, false, TPoint{0, 0}, tile.Mask.Rec.Bitmap, tile.Image.Rec.Bitmap);
    TDevPoints points;
    AddTestPolygon(points, {{2, 2}, {18, 2}, {18, 18}, {2, 18}});
    // A zero image handle means no painting in either form, even with a valid polygon and mask.
    FillDevPointsWithBitmaps(info, canvas, points, false, TPoint{0, 0}, tile.Mask.Rec.Bitmap, 0);
    FillDevPointsWithBitmaps(info, canvas, points, true, TPoint{0, 0}, tile.Mask.Rec.Bitmap, 0);
    EXPECT_EQ(image.Image, blank);
}

TEST(BitmapUtilsTest, PathFormOnlyWhereTheSystemHasIt) {
    EXPECT_EQ(OsKind, 3);
    // Indexed by the system kind: 0 and 1 lack the path form, 2 and 3 have it. The kind in use
    // here is 3.
    const bool expected[] = {false, false, true, true};
    for (uint8_t kind = 0; kind < 4; ++kind) EXPECT_EQ(PathFillAvailable(kind), expected[kind]) << int(kind);
}

TEST(BitmapUtilsTest, BuffersBeyondSixteenBitIndexesFill) {
    // 66,000 points of a zigzag far above the device, then a square: the
    // square's edge indexes lie above 65,535.
    TDevPoints points;
    // The y values alternate between -1000 and -1001, so the zigzag and its closing edge stay
    // above the device and paint nothing. They only use up indexes.
    for (int i = 0; i < 66000; ++i) points.Current().AddPoint(TPoint{i, -1000 - (i % 2)}, 1);
    points.Current().SetClosed(true);
    points.FlushPart();
    AddTestPolygon(points, {{10, 10}, {30, 10}, {30, 30}, {10, 30}});
    // Guards the premise of the test. The first corner of the square has index 66,000; cut to 16
    // bits it would be 66,000 - 65,536 = 464, a point of the zigzag, and the square would be lost.
    ASSERT_GT(points.Polygons().Count(), 66000);

    const TTestTile tile(4, 4, [](int, int) { return kTileRed; });
    TGdiTestImage image(40, 40);
    TCanvas canvas(image.DC);
    TDeviceInfo info;
    info.SetDevice(TPoint{96, 96}, TRect{0, 0, 40, 40});
    FillDevPointsByScanLines(info, canvas, points, TPoint{0, 0}, tile.Mask.Rec.Bitmap, tile.Image.Rec.Bitmap);
    // Pixels 10 and 29 are the first and last that the square from 10 to 30 fills.
    for (const TPoint& inside : {TPoint{10, 10}, TPoint{20, 20}, TPoint{29, 29}})
        EXPECT_EQ(image.At(inside.X, inside.Y), kTileRed) << inside.X << "," << inside.Y;
    // One point on each side of the square. Those at 30 lie right on its right and bottom edges,
    // which are not filled.
    for (const TPoint& outside : {TPoint{5, 20}, TPoint{30, 20}, TPoint{20, 30}, TPoint{20, 5}})
        EXPECT_EQ(image.At(outside.X, outside.Y), RGB(255, 255, 255)) << outside.X << "," << outside.Y;
}

} // namespace
} // namespace korvo

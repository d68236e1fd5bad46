// Device point lists: merging as points arrive, parts and bounds, the shared
// buffer, and painting into images on a display and on a printer-like device,
// probed pixel by pixel; the brush grid with the map's sample painter.
#include <gtest/gtest.h>

#include <QImage>

#include <climits>
#include <set>
#include <vector>

#include "baseui/GraphicComponents.h"
#include "gdi/GdiTestImage.h"
#include "platform/Exceptions.h"
#include "render/BrushSamples.h"
#include "render/GraphicUtilsDevPoints.h"

namespace korvo {
namespace {

using test::TGdiTestImage;

constexpr COLORREF kDevWhite = RGB(255, 255, 255);
constexpr COLORREF kDevBlue = RGB(0, 0, 255);
constexpr COLORREF kDevRed = RGB(255, 0, 0);
constexpr COLORREF kDevGreen = RGB(0, 160, 0);
// 96 pixels to an inch of 0.0254 m, about 3780 pixels per metre.
constexpr double kDevPixelsPerMetre = 96 / 0.0254;

// Copies just the points in use; the array behind the list may be larger than Count().
std::vector<TPoint> DevPointsOf(const TPointList& list) {
    return std::vector<TPoint>(list.Points(), list.Points() + list.Count());
}

// The colour blended over the background with a constant alpha, as the
// blending formula gives it: each channel s x a + d x (255 - a), over 255, rounded.
COLORREF DevBlend(COLORREF colour, COLORREF background, int alpha) {
    // Integer division after adding 127 does the rounding. Blue over white at alpha 127: red is (0
    // x 127 + 255 x 128 + 127) / 255 = 128, green the same, and blue stays 255.
    auto channel = [&](int shift) {
        const int s = int(colour >> shift) & 0xFF, d = int(background >> shift) & 0xFF;
        return COLORREF((s * alpha + d * (255 - alpha) + 127) / 255) << shift;
    };
    return channel(0) | channel(8) | channel(16);
}

// Without an outline, pixels on the square's edge show the fill alone.
TPenInfo DevClearPen() { return MakePenInfo(kPenStyleClear, clBlack, kPenModeCopy, 0, 0); }

// A square part from (4, 4) to (36, 36), painted on the image.
void PaintDevSquare(TGdiTestImage& image, const TBrushInfo& brush, const TPenInfo& pen = DevClearPen(),
                    const TRect& deviceRect = TRect{0, 0, 40, 40}) {
    TCanvas canvas(image.DC);
    TDevPoints points;
    points.AddRect(TRect{4, 4, 36, 36}, true);
    // Finish moves the part still being built into the polygons or polylines that are painted, so
    // it has to come before Paint.
    points.Finish();
    points.Paint(canvas, deviceRect, pen, brush, 1, kDevPixelsPerMetre);
}

TEST(DevPointListTest, PointsMergeAsTheyArrive) {
    // A new point replaces the last one when it carries on in the same direction, which is tested
    // by comparing two cross products after division by the tolerance. For {0, 0}, {2, 0}, {4, 1}
    // they are 2 and 0: divided by 1 they differ and the point is kept; divided by 3 both are 0
    // and it merges. A run turning back has equal products too, but must keep its turning point.
    const struct {
        const char* name;
        std::vector<TPoint> in;
        int32_t tolerance;
        std::vector<TPoint> out;
    } cases[] = {
        {"collinear run", {{0, 0}, {1, 1}, {2, 2}, {3, 3}}, 1, {{0, 0}, {3, 3}}},
        {"run turning back", {{0, 0}, {10, 0}, {5, 0}}, 1, {{0, 0}, {10, 0}, {5, 0}}},
        {"repeat", {{2, 3}, {2, 3}}, 1, {{2, 3}}},
        {"repeat after a run", {{0, 0}, {4, 0}, {4, 0}, {8, 0}}, 1, {{0, 0}, {8, 0}}},
        {"wobble kept", {{0, 0}, {2, 0}, {4, 1}}, 1, {{0, 0}, {2, 0}, {4, 1}}},
        {"wobble merged", {{0, 0}, {2, 0}, {4, 1}}, 3, {{0, 0}, {4, 1}}},
        {"tolerance 0 taken as 1", {{0, 0}, {2, 0}, {4, 1}}, 0, {{0, 0}, {2, 0}, {4, 1}}},
        {"corner starts a run", {{0, 0}, {5, 0}, {5, 5}, {5, 9}}, 1, {{0, 0}, {5, 0}, {5, 9}}},
        // Truncating division: -4 div 5 is 0, as 0 div 5 is.
        {"negative products truncate", {{0, 0}, {4, 0}, {8, -1}}, 5, {{0, 0}, {8, -1}}},
    };
    for (const auto& c : cases) {
        TPointList list;
        // Points go in one by one, because merging looks at what the list holds at that moment.
        for (const TPoint& p : c.in) list.AddPoint(p, c.tolerance);
        EXPECT_EQ(DevPointsOf(list), c.out) << c.name;
    }
}

// The last step from {1.5, 1.5} to {3, 3.1} gives products of about 2.4 and 2.25. Cut to whole
// numbers both would be 2 and the point would merge; compared as doubles they differ, so it stays.
TEST(DevPointListTest, DoublesCompareQuotientsExactly) {
    TDoublePointList list;
    for (Geomet::TDPoint p : {Geomet::TDPoint{0, 0}, {0.5, 0.5}, {1.5, 1.5}, {1.5, 1.5}, {3, 3.1}})
        list.AddPoint(p, 1);
    ASSERT_EQ(list.Count(), 3);
    EXPECT_EQ(list[1], (Geomet::TDPoint{1.5, 1.5}));
    EXPECT_EQ(list[2], (Geomet::TDPoint{3, 3.1}));
    Geomet::TDRect bounds;
    ASSERT_TRUE(list.GetBounds(bounds));
    EXPECT_TRUE(bounds.IsEqual(Geomet::TDRect{0, 0, 3, 3.1}));
}

TEST(DevPointListTest, RectanglesAndPartsGoToPolygonsOrPolylines) {
    TDevPoints points;
    points.AddRect(TRect{0, 0, 10, 10}, true);
    points.Finish();
    ASSERT_EQ(points.Polygons().PartCount(), 1);
    // Five points for four corners: the closing point is stored and counted.
    EXPECT_EQ(points.Polygons().PartCounts()[0], 5);
    // The walk starts at the bottom left corner and goes by the top left.
    EXPECT_EQ(DevPointsOf(points.Polygons()), (std::vector<TPoint>{{0, 10}, {0, 0}, {10, 0}, {10, 10}, {0, 10}}));
    EXPECT_EQ(points.Polylines().PartCount(), 0);

    // An open rectangle repeats its first corner; the part stays current.
    points.AddRect(TRect{20, 20, 30, 25}, false);
    EXPECT_EQ(points.Current().Count(), 5);
    EXPECT_EQ(points.Polylines().PartCount(), 0);
    // The part wasn't closed, so it goes to the polylines.
    points.FlushPart();
    EXPECT_EQ(points.Polylines().PartCount(), 1);
    // A single point is dropped.
    points.Current().AddPoint({50, 50}, 1);
    points.FlushPart();
    // A lone point is dropped even when its part is closed: the counts below stay at 1 and 1, and
    // the current part is empty again.
    points.Current().AddPoint({70, 70}, 1);
    points.Current().SetClosed(true);
    points.Finish();
    EXPECT_EQ(points.Polygons().PartCount(), 1);
    EXPECT_EQ(points.Polylines().PartCount(), 1);
    EXPECT_EQ(points.Current().Count(), 0);
    EXPECT_EQ(points.Polylines().PartCounts()[0], 5);
    EXPECT_EQ(DevPointsOf(points.Polylines()),
              (std::vector<TPoint>{{20, 25}, {20, 20}, {30, 20}, {30, 25}, {20, 25}}));

    // A closed part of two points closes with a third.
    points.Current().AddPoint({-5, 3}, 1);
    points.Current().AddPoint({1, 3}, 1);
    points.Current().SetClosed(true);
    points.Finish();
    ASSERT_EQ(points.Polygons().PartCount(), 2);
    // The first point is repeated at the end, so two points become three.
    EXPECT_EQ(points.Polygons().PartCounts()[1], 3);

    TRect bounds;
    ASSERT_TRUE(points.GetBounds(bounds));
    // Taken over polygons and polylines together: -5 comes from the two-point part, 30 and 25 from
    // the open rectangle. The dropped points at 50 and 70 have no say.
    EXPECT_EQ(bounds, (TRect{-5, 0, 30, 25}));

    // Clear keeps the arrays.
    const int32_t capacity = points.Polygons().Capacity();
    points.Clear();
    EXPECT_FALSE(points.GetBounds(bounds));
    EXPECT_EQ(points.Polygons().PartCount(), 0);
    EXPECT_EQ(points.Polygons().Capacity(), capacity);
    // The closed mark must go as well, or the next open part would end up among the polygons.
    EXPECT_FALSE(points.Current().Closed());
}

TEST(DevPointListTest, ArraysGrowByThirtyTwoBeyondTheNeed) {
    TPointList list;
    list.AddPoint({0, 0}, 1);
    // Room for the one point needed plus 32 spare.
    EXPECT_EQ(list.Capacity(), 33);
    // The points lie on a parabola, so no three are in line and none merge; 33 of them fill the
    // array exactly.
    for (int i = 1; i < 33; ++i) list.AddPoint({i, i * i}, 1);
    EXPECT_EQ(list.Capacity(), 33);
    list.AddPoint({100, -100}, 1);
    EXPECT_EQ(list.Count(), 34);
    // The 34th point forces growth, again to the need plus 32.
    EXPECT_EQ(list.Capacity(), 34 + 32);
    list.Clear();
    EXPECT_EQ(list.Capacity(), 66);
}

// Opens the growth step to the test.
class TDevGrowingPointList : public TPointList {
public:
    using TPointList::Reserve;
};

TEST(DevPointListTest, CountOverflowRaisesTheOverflowError) {
    TDevGrowingPointList list;
    list.AddPoint({0, 0}, 1);
    // This count fits in 32 bits by itself, but the 32 spare places push it over the limit.
    EXPECT_THROW(list.Reserve(INT32_MAX - 20), EIntOverflow);
    EXPECT_THROW(list.Reserve(INT32_MAX), EIntOverflow);
    // The error comes before anything changes, so the list keeps its point and its array.
    EXPECT_EQ(list.Count(), 1);
    EXPECT_EQ(list.Capacity(), 33);
}

// While the first holder has the shared buffer, a second painter gets a separate one, so nested
// painting can't overwrite points in use.
TEST(DevPointListTest, TheSharedBufferServesOnePainterAtATime) {
    TAcquiredDevPoints first = AcquireDevPoints();
    TAcquiredDevPoints second = AcquireDevPoints();
    EXPECT_TRUE(first->IsShared());
    EXPECT_FALSE(second->IsShared());
    EXPECT_NE(first.get(), second.get());
    // Kept only to compare addresses after first has let go; it isn't read through.
    TDevPoints* const shared = first.get();
    // Releasing the separate buffer first shows that it doesn't take the shared one's place.
    second.reset(); // freed
    first.reset();  // given back
    TAcquiredDevPoints again = AcquireDevPoints();
    EXPECT_EQ(again.get(), shared);
    EXPECT_TRUE(again->IsShared());
}

TEST(DevPointPaintTest, OpaqueAndTransparentBrushesTakeTheDirectPath) {
    TGdiTestImage solid(40, 40, kDevGreen);
    // Transparency 0: the fill hides the green completely and the pen draws over its edge.
    PaintDevSquare(solid, MakeBrushInfo(kBrushStyleSolid, kDevBlue, kDevRed, 0),
                   MakePenInfo(kPenStyleSolid, kDevRed, kPenModeCopy, 0, 0));
    EXPECT_EQ(solid.At(20, 20), kDevBlue);
    EXPECT_EQ(solid.At(4, 20), kDevRed); // the outline
    EXPECT_EQ(solid.At(37, 20), kDevGreen);

    // Transparency 1 with a hatch: the lines over what was there.
    TGdiTestImage hatch(40, 40, kDevGreen);
    // With transparency 1 the brush's blue must not appear anywhere; only the red hatch is drawn.
    PaintDevSquare(hatch, MakeBrushInfo(2, kDevBlue, kDevRed, 1));
    // Collecting the colours of the whole inside catches a stray third colour that a few probes
    // could miss.
    std::set<COLORREF> inside;
    for (int y = 5; y < 35; ++y)
        for (int x = 5; x < 35; ++x) inside.insert(hatch.At(x, y));
    EXPECT_EQ(inside, (std::set<COLORREF>{kDevGreen, kDevRed}));

    // A clear brush with an open part: only the outline.
    TGdiTestImage lines(40, 40, kDevWhite);
    TCanvas canvas(lines.DC);
    TDevPoints points;
    // The part isn't closed and so becomes a polyline; the clear brush then adds nothing, and row
    // 11 stays white.
    points.Current().AddPoint({2, 10}, 1);
    points.Current().AddPoint({30, 10}, 1);
    points.Finish();
    points.Paint(canvas, TRect{0, 0, 40, 40}, MakePenInfo(kPenStyleSolid, kDevBlue, kPenModeCopy, 0, 0),
                 MakeBrushInfo(kBrushStyleClear, kDevRed, kDevRed, 0), 1, kDevPixelsPerMetre);
    EXPECT_EQ(lines.At(15, 10), kDevBlue);
    EXPECT_EQ(lines.At(15, 11), kDevWhite);
}

TEST(DevPointPaintTest, PartlyTransparentFillBlendsOnTheDisplay) {
    TGdiTestImage image(40, 40, kDevWhite);
    PaintDevSquare(image, MakeBrushInfo(kBrushStyleSolid, kDevBlue, kDevRed, 6));
    // Transparency 6 gives alpha 127, so blue over white comes out as 128, 128, 255.
    const COLORREF blended = DevBlend(kDevBlue, kDevWhite, 127);
    // The fill covers 4 to 35 in both directions. Right and bottom edges are exclusive, so 36 is
    // already outside, as is 3 on the other side.
    for (TPoint p : {TPoint{4, 4}, TPoint{20, 20}, TPoint{35, 35}, TPoint{35, 4}})
        EXPECT_EQ(image.At(p.X, p.Y), blended) << p.X << "," << p.Y;
    for (TPoint p : {TPoint{3, 20}, TPoint{36, 20}, TPoint{20, 36}, TPoint{20, 3}})
        EXPECT_EQ(image.At(p.X, p.Y), kDevWhite) << p.X << "," << p.Y;

    // Transparency 255: the alpha is the colour's high byte xor 255.
    TGdiTestImage high(40, 40, kDevWhite);
    // The high byte is C0, and C0 xor FF gives 3F, an alpha of 63.
    PaintDevSquare(high, MakeBrushInfo(kBrushStyleSolid, 0xC0000000 | kDevBlue, kDevRed, 255));
    EXPECT_EQ(high.At(20, 20), DevBlend(kDevBlue, kDevWhite, 0x3F));

    // A hatch and an outline over the blend.
    TGdiTestImage hatched(40, 40, kDevWhite);
    // The hatch lines aren't blended: they stay pure red on top of the blended fill, and the
    // outline stays pure black.
    PaintDevSquare(hatched, MakeBrushInfo(2, kDevBlue, kDevRed, 6),
                   MakePenInfo(kPenStyleSolid, clBlack, kPenModeCopy, 0, 0));
    std::set<COLORREF> inside;
    // Starts at 5 and stops at 34 to keep the black outline out of the set.
    for (int y = 5; y < 35; ++y)
        for (int x = 5; x < 35; ++x) inside.insert(hatched.At(x, y));
    EXPECT_EQ(inside, (std::set<COLORREF>{blended, kDevRed}));
    EXPECT_EQ(hatched.At(4, 20), clBlack);
    EXPECT_EQ(hatched.At(20, 4), clBlack);

    // Bounds wholly outside the device rectangle: nothing is filled.
    TGdiTestImage outside(40, 40, kDevWhite);
    PaintDevSquare(outside, MakeBrushInfo(kBrushStyleSolid, kDevBlue, kDevRed, 6), DevClearPen(),
                   TRect{100, 100, 200, 200});
    EXPECT_EQ(outside.At(20, 20), kDevWhite);
}

TEST(DevPointPaintTest, PartlyTransparentFillOnASectionGivesTheDibBytesBuiltByHand) {
    // A white 4 x 2 section of 24 bits, bottom-up, as images are saved from.
    BITMAPINFO info{};
    info.bmiHeader.biWidth = 4;
    // A positive height means the bottom row is stored first. A row is 4 x 3 = 12 bytes, already a
    // multiple of four, so there is no padding and the section takes 24 bytes.
    info.bmiHeader.biHeight = 2;
    info.bmiHeader.biBitCount = 24;
    void* bits = nullptr;
    const HBITMAP section = CreateDIBSection(0, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
    const HDC memory = CreateCompatibleDC(0);
    // The former bitmap is kept so that it can be selected back before the section is read and
    // deleted.
    const HGDIOBJ old = SelectObject(memory, section);
    PatBlt(memory, 0, 0, 4, 2, WHITENESS);
    {
        TCanvas canvas(memory);
        TDevPoints points;
        // Covers the two middle pixels of both rows, leaving a white pixel on either side to catch
        // a fill that runs over.
        points.AddRect(TRect{1, 0, 3, 2}, true);
        points.Finish();
        points.Paint(canvas, TRect{0, 0, 4, 2}, DevClearPen(), MakeBrushInfo(kBrushStyleSolid, kDevBlue, kDevRed, 6), 1,
                     kDevPixelsPerMetre);
    }
    // GetDIBits wants a bitmap that isn't selected into a device context, so this comes before the
    // read below.
    SelectObject(memory, old);
    // Blue at alpha 127 over white: blue 255, green and red 128.
    const std::vector<uint8_t> row = {0xFF, 0xFF, 0xFF, 0xFF, 0x80, 0x80, 0xFF, 0x80, 0x80, 0xFF, 0xFF, 0xFF};
    // Pixels are stored blue, green, red, so a blended one is FF 80 80. Both rows are alike, which
    // makes the expected bytes the same in either row order.
    std::vector<uint8_t> expected = row;
    expected.insert(expected.end(), row.begin(), row.end());
    const auto* stored = static_cast<const uint8_t*>(bits);
    // The bits belong to the section and can be read only until it is deleted.
    EXPECT_EQ(std::vector<uint8_t>(stored, stored + 24), expected);
    BITMAPINFO read{};
    read.bmiHeader.biWidth = 4;
    // A negative height asks for the top row first.
    read.bmiHeader.biHeight = -2;
    read.bmiHeader.biBitCount = 24;
    std::vector<uint8_t> copied(24);
    // The result is the number of rows copied.
    EXPECT_EQ(GetDIBits(memory, section, 0, 2, copied.data(), &read, DIB_RGB_COLORS), 2);
    EXPECT_EQ(copied, expected);
    DeleteDC(memory);
    DeleteObject(section);
}

// A printer isn't blended on; the fill lays ink through an 8 x 8 pattern, with the pixels in
// between left as they were.
TEST(DevPointPaintTest, PartlyTransparentFillUsesThePatternOnAPrinter) {
    TGdiTestImage image(40, 40, kDevWhite, TDeviceKind::Printer);
    {
        TCanvas canvas(image.DC);
        EXPECT_FALSE(TDevPoints::CanAlphaBlend(canvas));
        TGdiTestImage display(4, 4);
        TCanvas displayCanvas(display.DC);
        EXPECT_TRUE(TDevPoints::CanAlphaBlend(displayCanvas));
    }
    // Saved to check that painting puts the raster operation and the text colour back for whoever
    // draws next.
    const int ropBefore = GetROP2(image.DC);
    const COLORREF textBefore = GetTextColor(image.DC);
    PaintDevSquare(image, MakeBrushInfo(kBrushStyleSolid, kDevBlue, kDevRed, 6));
    EXPECT_EQ(GetROP2(image.DC), ropBefore);
    EXPECT_EQ(GetTextColor(image.DC), textBefore);
    const auto rows = HollowPatternRows(6);
    // Whole 8 x 8 blocks from 8 to 31 lie well inside the square, clear of its edges at 4 and 36.
    for (int blockY = 8; blockY < 32; blockY += 8)
        for (int blockX = 8; blockX < 32; blockX += 8) {
            int coloured = 0;
            for (int y = blockY; y < blockY + 8; ++y)
                for (int x = blockX; x < blockX + 8; ++x) {
                    // A set bit is a hole and a clear bit takes ink. The highest bit is the
                    // leftmost pixel: x = 8 reads bit 7 and x = 15 reads bit 0. The pattern is
                    // counted from the image's corner, not from the square's.
                    const bool ink = !((rows[size_t(y & 7)] >> (7 - (x & 7))) & 1);
                    ASSERT_EQ(image.At(x, y), ink ? kDevBlue : kDevWhite) << x << "," << y;
                    coloured += ink;
                }
            // Half of the 64 pixels, matching alpha 127 of 255.
            EXPECT_EQ(coloured, 32);
        }
    EXPECT_EQ(image.At(2, 2), kDevWhite);

    // Transparency 255 takes the pattern nearest to its alpha: 0x7F is 32 of 64.
    TGdiTestImage high(40, 40, kDevWhite, TDeviceKind::Printer);
    // 80 xor FF is 7F, or 127; 127 / 255 of 64 is about 31.9, so the nearest pattern is the one
    // for transparency 6.
    PaintDevSquare(high, MakeBrushInfo(kBrushStyleSolid, 0x80000000 | kDevBlue, kDevRed, 255));
    for (int y = 8; y < 16; ++y)
        for (int x = 8; x < 16; ++x) ASSERT_EQ(high.At(x, y), image.At(x, y)) << x << "," << y;
    // Alpha 0 paints nothing.
    TGdiTestImage none(40, 40, kDevWhite, TDeviceKind::Printer);
    // FF xor FF is 0, which must skip the fill altogether.
    PaintDevSquare(none, MakeBrushInfo(kBrushStyleSolid, 0xFF000000 | kDevBlue, kDevRed, 255));
    EXPECT_EQ(none.At(8, 8), kDevWhite);
    EXPECT_EQ(none.At(9, 8), kDevWhite);
}

TEST(DevPointPaintTest, TransparentFillAlphaOfEachDegree) {
    // Degree t gives 255 x (t - 1) / 10, cut to a whole number: 25.5 becomes 25 for t = 2 and
    // 127.5 becomes 127 for t = 6.
    const int expected[] = {25, 51, 76, 102, 127, 153, 178, 204, 229};
    for (int t = 2; t <= 10; ++t)
        EXPECT_EQ(TransparentFillAlpha(MakeBrushInfo(0, 0, 0, uint8_t(t))), expected[t - 2]) << t;
    // For 255 only the colour's high byte counts: 12 xor FF is ED, or 237.
    EXPECT_EQ(TransparentFillAlpha(MakeBrushInfo(0, 0x12345678, 0, 255)), 0x12 ^ 0xFF);
    // A degree outside the scale counts as opaque.
    EXPECT_EQ(TransparentFillAlpha(MakeBrushInfo(0, 0, 0, 40)), 255);
    EXPECT_EQ(TransparentFillAlpha(MakeBrushInfo(0, 0, 0, 1)), 0);
}

// Installs a brush-sample painter for the scope.
class TDevScopedSamplePainter {
public:
    // Setting a painter hands back the one before it, which is kept for the destructor.
    explicit TDevScopedSamplePainter(TBrushSamplePainter painter)
        : previous_(SetBrushSamplePainter(std::move(painter))) {}
    // Runs also when an ASSERT leaves the test early, so later tests don't inherit the painter.
    ~TDevScopedSamplePainter() { SetBrushSamplePainter(previous_); }
    // A copy would put the old painter back a second time, perhaps over a newer one.
    TDevScopedSamplePainter(const TDevScopedSamplePainter&) = delete;
    TDevScopedSamplePainter& operator=(const TDevScopedSamplePainter&) = delete;

private:
    TBrushSamplePainter previous_;
};

// QRgb keeps red in its high colour byte and COLORREF in its low one, so the channels are taken
// apart and put together again.
COLORREF DevGridPixel(const QImage& image, int x, int y) {
    const QRgb p = image.pixel(x, y);
    return RGB(uint8_t(qRed(p)), uint8_t(qGreen(p)), uint8_t(qBlue(p)));
}

TEST(DevPointPaintTest, BrushGridSamplesFillAsTheMapFills) {
    // Builds a fresh grid on each call, so that it is drawn by whichever painter is installed at
    // that moment.
    const auto grabSolidSample = [](std::vector<COLORREF>& probes) {
        TBrushStyleGrid grid;
        grid.resize(240, 34);
        grid.SetColCount(8);
        grid.SetBackColor(kDevBlue);
        grid.SetHatchColor(kDevRed);
        grid.SetTransparency(6);
        // A fixed pixel format makes the probes independent of the one the platform grabs in.
        const QImage image = grid.grab().toImage().convertToFormat(QImage::Format_RGB32);
        const TRect cell = grid.CellRect(1, 0);
        // The sample lies 3 pixels inside the cell. The probes take its first, last and middle
        // pixels, then one at sample.Right, which is exclusive and so already belongs to the
        // frame.
        const TRect sample{cell.Left + 3, cell.Top + 3, cell.Right - 3, cell.Bottom - 3};
        probes = {DevGridPixel(image, sample.Left, sample.Top), DevGridPixel(image, sample.Right - 1, sample.Bottom - 1),
                  DevGridPixel(image, (sample.Left + sample.Right) / 2, (sample.Top + sample.Bottom) / 2),
                  DevGridPixel(image, sample.Right, sample.Top + 1)};
    };
    // A system colour is an index, not a colour value, so it is resolved before blending and
    // comparing.
    const COLORREF window = ColorToRGB(clWindow);
    std::vector<COLORREF> probes;
    {
        // As a program's start-up installs it.
        TDevScopedSamplePainter restored({});
        InitMapBrushSamples();
        using TPainterFunction = void (*)(TCanvas&, const TBrushInfo&, const TRect&);
        // target gives null unless the stored function has exactly this type, which is why it is
        // checked before it is followed.
        const TPainterFunction* installed = BrushSamplePainter().target<TPainterFunction>();
        ASSERT_NE(installed, nullptr);
        EXPECT_EQ(*installed, &PaintBrushSampleAsMap);
        grabSolidSample(probes);
    }
    // The same blend as on the map, transparency 6 as alpha 127, but over the window colour
    // instead of white.
    const COLORREF blended = DevBlend(kDevBlue, window, 127);
    EXPECT_EQ(probes[0], blended);
    EXPECT_EQ(probes[1], blended);
    EXPECT_EQ(probes[2], blended);
    EXPECT_EQ(probes[3], ColorToRGB(clBtnFace)); // the frame is left alone

    // The same settings now leave the middle of the sample in plain window colour, which shows
    // that the blend came from the map's painter and not from the grid.
    grabSolidSample(probes); // baseui's default painter
    EXPECT_EQ(probes[2], window);
}

} // namespace
} // namespace korvo

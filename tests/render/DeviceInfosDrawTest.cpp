// Contours drawn through a device information: a world polygon with an arc
// compared with the same figure drawn by QPainter through the equivalent
// transform, world polylines against their projected copies, skipping and
// clipping, the clear pen and brush, borrowed contours and buffers given
// back when something raises, the canvas-tools form, and the hit test of
// point lists.
#include <gtest/gtest.h>

#include <QPainter>
#include <QPainterPath>

#include <cmath>
#include <numbers>
#include <utility>
#include <vector>

#include "gdi/GdiTestImage.h"
#include "platform/Exceptions.h"
#include "platform/Streams.h"
#include "render/DeviceInfos.h"
#include "support/ImageCompare.h"
#include "support/TestSupport.h"

namespace korvo {
namespace {

using ContoursAndComplex::TContour;
using Geomet::TDPoint;
using Geomet::TDRect;
using test::TGdiTestImage;

// Checks that contours in world or paper coordinates reach the canvas as the right pixels and the
// right point lists. A test sets up a device information with a 96 dpi window and a clip, builds a
// figure, and then paints it into a GDI test image, collects its device points or hits it with a
// point. World figures go through the projection to paper metres and from there to pixels. The
// contour cache and the shared point buffer outlive a single test, so what a draw borrows has to
// be back afterwards.
constexpr COLORREF kDrawRed = RGB(255, 0, 0);
constexpr COLORREF kDrawBlue = RGB(0, 0, 255);

TPenInfo DrawClearPen() { return MakePenInfo(kPenStyleClear, clBlack, kPenModeCopy, 0, 0); }
TBrushInfo DrawSolidBrush(COLORREF color) { return MakeBrushInfo(kBrushStyleSolid, color, 0, 0); }
TBrushInfo DrawClearBrush() { return MakeBrushInfo(kBrushStyleClear, clWhite, clWhite, 0); }

// Paper Y grows upwards and the window's top edge is Y = 0, so visible points have a negative Y:
// 400 by 300 pixels at 96 dpi show X from 0 to about 0.106 and Y from about -0.079 to 0. The clip
// rectangle is needed too, because contours outside it yield no points.
void SetDrawDevice(TDeviceInfo& info, int width, int height) {
    info.SetDevice(TPoint{96, 96}, TRect{0, 0, width, height});
    info.SetClipRect(TRect{0, 0, width, height});
}

// (0, 0) to (100, 0), then the half circle back over (50, 50).
void DrawHalfDisc(TContour& contour) {
    contour.MoveTo(TDPoint{0, 0});
    contour.LineTo(TDPoint{100, 0});
    // The second argument is the tangent of a quarter of the arc's angle, so 1 is a half circle
    // (the tangent of 45 degrees). A positive value turns counterclockwise, which takes the arc
    // from (100, 0) over (50, 50) and not below the base line.
    contour.ArcTo(TDPoint{0, 0}, 1);
    contour.CloseLine();
}

TEST(DeviceInfoDrawTest, WorldPolygonWithArcMatchesQPainter) {
    TDeviceInfo info;
    SetDrawDevice(info, 400, 300);
    auto projection = ComPtr<TMatrixProjection>(new TMatrixProjection());
    projection->Scale(0.0005, 0.0005);
    projection->Rotate(0.3);
    projection->Translate(0.03, -0.07);
    info.SetProjection(projection.Get());
    TContour contour;
    DrawHalfDisc(contour);

    TGdiTestImage image(400, 300);
    TCanvas canvas(image.DC);
    info.DrawWorldContour(canvas, contour, DrawClearPen(), DrawSolidBrush(kDrawRed), 0.0005);

    QImage expected(400, 300, QImage::Format_RGB32);
    expected.fill(Qt::white);
    {
        const Geomet::TAffineMatrix m = MakeDeviceTransform(info).Matrix;
        QPainter painter(&expected);
        painter.setRenderHint(QPainter::Antialiasing, false);
        // QTransform takes its elements by input axis: x' is the first times x plus the third
        // times y. B is the share of y in x', so it goes third and C second; swapped, the rotation
        // would turn the other way.
        painter.setTransform(QTransform(m.A, m.C, m.B, m.D, m.Tx, m.Ty));
        QPainterPath path;
        path.moveTo(0, 0);
        for (int i = 0; i <= 720; ++i) {
            const double a = std::numbers::pi * i / 720;
            path.lineTo(50 + 50 * std::cos(a), 50 * std::sin(a));
        }
        path.closeSubpath();
        painter.fillPath(path, QColor(255, 0, 0));
    }
    // The half disc covers about 14,000 pixels; only pixels along its edge may differ.
    const test::TempDir folder;
    EXPECT_TRUE(test::ImagesMatch(image.Image, expected, {0, 400}, folder.Path(), "world_arc_polygon"));
    // The contour given in stays in world coordinates.
    EXPECT_EQ(contour.GetCommandPoint(1), (TDPoint{100, 0}));
}

// The arc starts an empty list, so the list gets the start point as well as the end of each of the
// n chords, n + 1 in all. At a radius of 100 pixels the count follows from c = 1 - 0.5 / 100 =
// 0.995: pi / 2 over arccos(c) is 15.7, cut to 15, plus 1 gives 16.
TEST(DeviceInfoDrawTest, ArcsBecomeChordsOnTheCircle) {
    TDeviceInfo info;
    SetDrawDevice(info, 1000, 800);
    // A quarter circle of 100 pixels' radius about the paper point c.
    const double r = 100 / (96 / 0.0254);
    const TDPoint c{0.1, -0.1};
    Geomet::TDArcInfo edge;
    ContoursAndComplex::MakeArcInfo(TDPoint{c.X + r, c.Y}, TDPoint{c.X, c.Y + r}, edge, std::tan(std::numbers::pi / 8));
    TDoublePointList points;
    info.AddArcToDevicePointsD(edge, points, 1);
    const int32_t n = info.ArcSegmentCount(r, std::numbers::pi / 2);
    ASSERT_EQ(points.Count(), n + 1);
    const TDPoint centre = info.PaperToDeviceD(c);
    EXPECT_NEAR(points[0].X - centre.X, 100, 1e-9);
    EXPECT_NEAR(points[n].Y - centre.Y, -100, 1e-9);
    for (int32_t i = 0; i <= n; ++i)
        EXPECT_NEAR(std::hypot(points[i].X - centre.X, points[i].Y - centre.Y), 100, 1e-9);

    // A second edge adds its end only (a line straight up); integer points are rounded.
    TPointList ints;
    info.AddArcToDevicePoints(edge, ints, 1);
    const int32_t first = ints.Count();
    Geomet::TDArcInfo line;
    ContoursAndComplex::MakeArcInfo(TDPoint{c.X, c.Y + r}, TDPoint{c.X, c.Y + 2 * r}, line, 0);
    info.AddArcToDevicePoints(line, ints, 1);
    ASSERT_EQ(ints.Count(), first + 1);
    // The straight edge ends 2r above c, which is 200 pixels up. The centre falls at 377.95 on
    // both axes, so the point expected is (378, 178).
    EXPECT_EQ(ints[first], (TPoint{int32_t(std::lround(centre.X)), int32_t(std::lround(centre.Y)) - 200}));
}

// A closed part becomes a polygon and an open one a polyline. The open part is given three points,
// but the line back onto its own start adds none, which leaves two.
TEST(DeviceInfoDrawTest, PartsGoToPolygonsOrPolylines) {
    TDeviceInfo info;
    SetDrawDevice(info, 1000, 800);
    TContour contour;
    contour.AddRect(TDRect{0.01, -0.05, 0.05, -0.01}, true);
    contour.MoveTo(TDPoint{0.06, -0.01});
    contour.LineTo(TDPoint{0.06, -0.01}); // no length: passed over
    contour.LineTo(TDPoint{0.08, -0.03});
    TDevPoints points;
    TDPoint corner;
    info.PaperContourToDevicePoints(contour, points, 0, corner);
    EXPECT_EQ(corner, (TDPoint{0.01, -0.05}));
    ASSERT_EQ(points.Polygons().PartCount(), 1);
    EXPECT_EQ(points.Polygons().PartCounts()[0], 5); // four corners and the first again
    ASSERT_EQ(points.Polylines().PartCount(), 1);
    EXPECT_EQ(points.Polylines().PartCounts()[0], 2);
    EXPECT_EQ(points.Polylines()[1], info.PaperToDevice(TDPoint{0.08, -0.03}));
}

TEST(DeviceInfoDrawTest, ContourOutsideIsSkippedAndHugeOneClipped) {
    TDeviceInfo info;
    SetDrawDevice(info, 400, 300);
    TContour outside;
    // The square lies at 1 to 2 m while the window shows about 0.1 m, so nothing of it meets the
    // clip. The corner is still worked out although no part is produced.
    outside.AddRect(TDRect{1, 1, 2, 2}, true);
    TDevPoints points;
    TDPoint corner;
    info.PaperContourToDevicePoints(outside, points, 0, corner);
    EXPECT_EQ(corner, (TDPoint{1, 1}));
    EXPECT_EQ(points.Polygons().PartCount(), 0);
    EXPECT_EQ(points.Polylines().PartCount(), 0);

    TContour empty;
    // Seeded with another value, so that (0, 0) can only come from the call: an empty contour
    // resets the corner.
    corner = TDPoint{5, 5};
    info.PaperContourToDevicePoints(empty, points, 0, corner);
    EXPECT_EQ(corner, (TDPoint{0, 0}));

    TContour huge;
    // At about 3,780 pixels to the metre the sides lie some 3.8e12 pixels out, far past 32-bit
    // coordinates. The outline has to be cut to the neighbourhood of the clip first; the test
    // grants 10 pixels around it.
    huge.AddRect(TDRect{-1e9, -1e9, 1e9, 1e9}, true);
    info.PaperContourToDevicePoints(huge, points, 0, corner);
    ASSERT_EQ(points.Polygons().PartCount(), 1);
    TRect bounds;
    ASSERT_TRUE(points.GetBounds(bounds));
    EXPECT_GE(bounds.Left, -10);
    EXPECT_GE(bounds.Top, -10);
    EXPECT_LE(bounds.Right, 410);
    EXPECT_LE(bounds.Bottom, 310);
    TDoubleDevPoints pointsD;
    info.PaperContourToDevicePointsD(huge, pointsD, 0, corner);
    Geomet::TDRect boundsD;
    ASSERT_TRUE(pointsD.GetBounds(boundsD));
    EXPECT_GE(boundsD.X1, -10);
    EXPECT_LE(boundsD.X2, 410);

    TGdiTestImage image(400, 300);
    TCanvas canvas(image.DC);
    info.DrawPaperContour(canvas, huge, DrawClearPen(), DrawSolidBrush(kDrawBlue), 1);
    for (const TPoint& p : {TPoint{0, 0}, TPoint{399, 0}, TPoint{0, 299}, TPoint{399, 299}, TPoint{200, 150}})
        EXPECT_EQ(image.At(p.X, p.Y), kDrawBlue) << p.X << "," << p.Y;
}

// A world contour of open straight parts paints what its projected copy
// paints as a paper contour: repeated points, lone moves, several parts,
// parts outside the clip and beyond the paper, packed or not.
TEST(DeviceInfoDrawTest, WorldPolylinesPaintAsTheirProjectedCopy) {
    struct TCase {
        const char* Name;
        std::vector<std::pair<char, TDPoint>> Commands; // 'M' move, 'L' line, 'Z' close
    };
    // A world unit is about 0.98 pixels here. The nearly repeated points part at that scale:
    // 60.0000001 rounds to the same pixel as (60, 20), which is (61, 130), while (60.2, 20.3)
    // gives (61, 129) and is a new point. Ends at 1e7 units lie nearly ten million pixels away.
    const TCase cases[] = {
        {"zigzag", {{'M', {10, 10}}, {'L', {120, 40}}, {'L', {30, 90}}, {'L', {190, 130}}}},
        {"repeated and nearly repeated points",
         {{'M', {10, 10}}, {'L', {10, 10}}, {'L', {60, 20}}, {'L', {60, 20}}, {'L', {60.0000001, 20}},
          {'L', {60.2, 20.3}}, {'L', {150, 140}}, {'L', {150, 140}}}},
        {"parts and a lone move",
         {{'M', {5, 5}}, {'L', {80, 5}}, {'M', {100, 100}}, {'M', {20, 130}}, {'L', {180, 20}}, {'L', {20, 20}}}},
        {"a part wholly outside", {{'M', {-500, -500}}, {'L', {-400, -450}}, {'M', {10, 140}}, {'L', {190, 10}}}},
        {"beyond the paper", {{'M', {-1e7, 50}}, {'L', {100, 60}}, {'L', {1e7, 70}}}},
        {"closed", {{'M', {20, 20}}, {'L', {150, 30}}, {'L', {90, 120}}, {'Z', {}}}},
        {"starting with a line", {{'L', {20, 20}}, {'L', {150, 30}}, {'L', {90, 120}}}},
    };
    for (const TCase& c : cases)
        for (const bool packed : {false, true}) {
            TDeviceInfo info;
            SetDrawDevice(info, 200, 150);
            auto projection = ComPtr<TMatrixProjection>(new TMatrixProjection());
            projection->Scale(0.00026, 0.00026);
            projection->Translate(0.0005, -0.0395);
            info.SetProjection(projection.Get());
            TContour contour;
            for (const auto& [kind, point] : c.Commands) {
                if (kind == 'M') contour.MoveTo(point);
                else if (kind == 'L') contour.LineTo(point);
                else contour.CloseLine();
            }
            if (packed) {
                TMemoryStream stream;
                contour.SaveToStream(stream);
                // Saving leaves the position at the end of the data, so it goes back to 0 before
                // the load. A contour read from a stream comes out packed, which is how this case
                // gets one.
                stream.SetPosition(0);
                contour.LoadFromStream(stream);
                ASSERT_TRUE(contour.IsPacked()) << c.Name;
            }
            const TPenInfo pen = MakePenInfo(kPenStyleSolid, kDrawRed, kPenModeCopy, 0, 0);
            TGdiTestImage direct(200, 150), general(200, 150);
            TCanvas directCanvas(direct.DC), generalCanvas(general.DC);
            info.DrawWorldContour(directCanvas, contour, pen, DrawClearBrush(), 0.00026);
            // ForwardContour rewrites the contour it is given, so it works on a copy; the original
            // stays in world coordinates and keeps its packed state.
            TContour copy;
            copy.Assign(&contour);
            projection->ForwardContour(copy);
            info.DrawPaperContour(generalCanvas, copy, pen, DrawClearBrush(), 0.00026);
            // Drawing may read a packed contour but must not unpack it as a side effect.
            EXPECT_EQ(contour.IsPacked(), packed) << c.Name;
            int differing = 0, inked = 0;
            for (int y = 0; y < 150; ++y)
                for (int x = 0; x < 200; ++x) {
                    differing += direct.At(x, y) != general.At(x, y);
                    inked += direct.At(x, y) == kDrawRed;
                }
            EXPECT_EQ(differing, 0) << c.Name << (packed ? ", packed" : "");
            // Two blank images would also agree, so the drawing must have left some red.
            EXPECT_GT(inked, 50) << c.Name;
        }
}

TEST(DeviceInfoDrawTest, ClearPenAndBrushTouchNothing) {
    TDeviceInfo info;
    SetDrawDevice(info, 40, 30);
    {
        // The lease ends with this block, which gives the shared buffer back with one rectangle in
        // it before the draw starts.
        const TAcquiredDevPoints shared = AcquireDevPoints();
        shared->Clear();
        shared->AddRect(TRect{1, 1, 5, 5}, true);
        shared->Finish();
    }
    TContour contour;
    contour.AddRect(TDRect{0, -0.005, 0.005, 0}, true);
    TGdiTestImage image(40, 30);
    const QImage before = image.Image.copy();
    TCanvas canvas(image.DC);
    info.DrawPaperContour(canvas, contour, DrawClearPen(), DrawClearBrush(), 1);
    EXPECT_EQ(image.Image, before);
    const TAcquiredDevPoints shared = AcquireDevPoints();
    ASSERT_TRUE(shared->IsShared());
    EXPECT_EQ(shared->Polygons().PartCount(), 1);
}

// A projection whose every mapping raises.
class TRaisingDrawProjection : public TProjection {};

// Paints polygons and fails in the integer pass.
class TFailingDrawEngine final : public TRefObject, public IRenderEngine {
public:
    KORVO_FORWARD_IUNKNOWN(TRefObject)
    bool PaintsPolygons() override { return true; }
    bool PaintsText() override { return false; }
    void PaintPoints(const TDevPoints&, const TPenInfo&, const TBrushInfo&, double, double) override {
        throw EInvalidOp("engine failed");
    }
    void PaintDoublePoints(const TDoubleDevPoints& points, const TPenInfo&, const TBrushInfo&, double,
                           double) override {
        DoubleParts = points.Polygons().PartCount();
    }
    void PaintText(std::string_view, const TFontInfo&, uint32_t, TColor, const TPoint&, float, double,
                   double) override {}
    TObject* GetObject() override { return this; }
    // Stays -1 until the double pass has run. As PaintPoints throws, a count found afterwards
    // shows that the double pass came first.
    int32_t DoubleParts = -1;
};

// The two failures come at different depths: first the projection raises while the contour is
// being mapped, then the engine raises with the points already made. The brush is solid, since a
// draw with nothing to paint could end before it borrows anything.
TEST(DeviceInfoDrawTest, BorrowedContourAndBufferGoBackWhenSomethingRaises) {
    TDeviceInfo info;
    SetDrawDevice(info, 40, 30);
    TContour contour;
    contour.AddRect(TDRect{0, -0.005, 0.005, 0}, true);
    TGdiTestImage image(40, 30);
    TCanvas canvas(image.DC);
    // The cache is shared with other code, so the count is compared with this reading and not with
    // zero.
    const int32_t lent = ContoursAndComplex::ContourCache().LentCount();

    info.SetProjection(ComPtr<TProjection>(new TRaisingDrawProjection()).Get());
    EXPECT_THROW(info.DrawWorldContour(canvas, contour, InitPenInfo(), DrawSolidBrush(kDrawRed), 1),
                 EAbstractError);
    EXPECT_EQ(ContoursAndComplex::ContourCache().LentCount(), lent);

    info.SetProjection(ComPtr<TProjection>(new TMatrixProjection()).Get());
    const ComPtr<TFailingDrawEngine> engine(new TFailingDrawEngine());
    info.SetRenderEngine(engine.Get());
    EXPECT_THROW(info.DrawWorldContour(canvas, contour, InitPenInfo(), DrawSolidBrush(kDrawRed), 1), EInvalidOp);
    EXPECT_EQ(engine->DoubleParts, 1);
    EXPECT_EQ(ContoursAndComplex::ContourCache().LentCount(), lent);
    // Getting the shared buffer here shows that the failed draw gave it back.
    EXPECT_TRUE(AcquireDevPoints()->IsShared());
    info.SetRenderEngine(nullptr);
}

// The colour comes from the canvas and not from a TBrushInfo. The rectangle covers about pixels 4
// to 23 on both axes, so its centre (13, 13) must be blue while (1, 1) stays white.
TEST(DeviceInfoDrawTest, CanvasToolsFormPaintsWithTheCanvasBrush) {
    TDeviceInfo info;
    SetDrawDevice(info, 40, 30);
    TContour contour;
    contour.AddRect(TDRect{0.001, -0.006, 0.006, -0.001}, true);
    TGdiTestImage image(40, 30);
    TCanvas canvas(image.DC);
    canvas.Brush().Color = kDrawBlue;
    canvas.Pen().Style = TPenStyle::psClear;
    DrawPaperContourWithCanvasTools(info, canvas, contour, 0, false, 1);
    const TPoint centre = info.PaperToDevice(TDPoint{0.0035, -0.0035});
    EXPECT_EQ(image.At(centre.X, centre.Y), kDrawBlue);
    EXPECT_EQ(image.At(1, 1), RGB(255, 255, 255));
}

TEST(DeviceInfoDrawTest, HitTestOfPointLists) {
    TDeviceInfo info;
    SetDrawDevice(info, 1000, 800);
    Geomet::TDPointList square;
    for (const TDPoint& p : {TDPoint{0.01, -0.01}, TDPoint{0.05, -0.01}, TDPoint{0.05, -0.05}, TDPoint{0.01, -0.05}})
        square.Add(p);
    square.SetClosed(true);
    const TPoint vertex = info.WorldToDevice(TDPoint{0.05, -0.01});
    const TPoint onEdge = info.WorldToDevice(TDPoint{0.03, -0.01});
    const TPoint inside = info.WorldToDevice(TDPoint{0.03, -0.03});
    const TPoint far = info.WorldToDevice(TDPoint{0.2, -0.2});
    const uint8_t all = kHitPointsVertices | kHitPointsSegments | kHitPointsInside;
    // Index is that of the vertex or of the segment's first point, -1 for a hit inside, and the
    // seeded 99 when nothing is found, which leaves the argument alone. The vertex case points 4
    // pixels off on both axes, outside the square, so asking for the inside alone finds nothing
    // there.
    const struct {
        const char* Name;
        TPoint Point;
        uint8_t Flags;
        bool AllowInside;
        uint8_t Result;
        int32_t Index;
    } cases[] = {
        {"vertex", {vertex.X + 4, vertex.Y - 4}, all, true, kHitPointsOnVertex, 1},
        {"edge", {onEdge.X, onEdge.Y + 3}, all, true, kHitPointsOnSegment, 0},
        {"inside", inside, all, true, kHitPointsInsideFound, -1},
        {"inside not asked", inside, kHitPointsVertices | kHitPointsSegments, true, kHitPointsNothing, 99},
        {"inside not allowed", inside, all, false, kHitPointsNothing, 99},
        {"vertex not asked", {vertex.X + 4, vertex.Y - 4}, kHitPointsInside, true, kHitPointsNothing, 99},
        {"far", far, all, true, kHitPointsNothing, 99},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        int32_t index = 99;
        EXPECT_EQ(info.HitTestPoints(square, c.Flags, c.AllowInside, c.Point, &index, 1), c.Result);
        EXPECT_EQ(index, c.Index);
    }
    // A caller that needs no index may pass null.
    EXPECT_EQ(info.HitTestPoints(square, all, true, vertex, nullptr, 1), kHitPointsOnVertex);
}

} // namespace
} // namespace korvo

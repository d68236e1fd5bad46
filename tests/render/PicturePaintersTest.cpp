// Picture painters: generalisation of pictures too small to see, the
// enumerator by paint method, straightening before outline pictures, vector
// and bitmap tiles with their grids, and the picture and vector tile
// transforms.
#include <gtest/gtest.h>

#include <QImage>

#include <cmath>
#include <memory>
#include <numbers>
#include <vector>

#include "figures/PicturePainters.h"
#include "figures/StdFigures.h"
#include "gdi/GdiTestImage.h"
#include "support/MessageOf.h"

namespace korvo {
namespace {

using ContoursAndComplex::TContour;
using Geomet::TDPoint;
using Geomet::TDRect;
using test::PaperMetresOfPixels;
using test::TGdiTestImage;

constexpr COLORREF kPicRed = RGB(220, 20, 20);
constexpr COLORREF kPicBlue = RGB(20, 20, 220);
constexpr COLORREF kPicWhite = RGB(255, 255, 255);

// The pen is clear so that the solid brush alone colours pixels and an outline cannot widen the
// rectangle. Tests that count pixels or compare shares rely on that. The caller owns the figure
// and moves it into a picture.
std::unique_ptr<TRectFigure> PicRect(const TDRect& rect, COLORREF colour) {
    auto figure = std::make_unique<TRectFigure>();
    figure->SetBounds(rect);
    figure->SetPen(MakePenInfo(kPenStyleClear, colour, kPenModeCopy, 0, 0));
    figure->SetBrush(MakeBrushInfo(kBrushStyleSolid, colour, colour, 0));
    figure->UpdateBounds();
    return figure;
}

// A 100 x 100 pixel window at 96 dpi over paper (0, 0) .. (100 px, 100 px).
struct TPicWindow {
    // Image has to stay declared before Canvas, because members are initialised in this order and
    // Canvas takes the device context of Image.
    TGdiTestImage Image{100, 100};
    TCanvas Canvas{Image.DC};
    TDeviceInfo Info;
    TPaintParams Params;
    TVectImage Picture;

    // The device, clip rectangle and origin are set before InitPaintParams. Quality 0 paints fill
    // tiles as vectors, 1 as bitmaps by path and 2 as bitmaps by scan lines.
    explicit TPicWindow(uint8_t generalisation = 0, uint8_t quality = 0) {
        Info.SetDevice(TPoint{96, 96}, TRect{0, 0, 100, 100});
        Info.SetClipRect(TRect{0, 0, 100, 100});
        Info.SetOrigin(TDPoint{0, 0});
        TPaintOptions options;
        options.AutoGeneralization = generalisation;
        options.Quality = quality;
        InitPaintParams(&Canvas, Info, options, Params);
    }

    // Scans all 10000 pixels, so a single stray one is enough to make the window count as painted.
    bool Blank() const {
        for (int y = 0; y < 100; ++y)
            for (int x = 0; x < 100; ++x)
                if (Image.At(x, y) != kPicWhite) return false;
        return true;
    }
    // The device pixel of a paper point given in pixels.
    COLORREF AtPaper(int x, int y) const { return Image.At(x, 99 - y); }
};

// Takes pixels and converts them to paper units, giving a closed square with its lower-left corner
// at (from, from) on the diagonal.
void AddPicSquare(TContour& square, double from, double to) {
    square.AddRect(TDRect{PaperMetresOfPixels(from), PaperMetresOfPixels(from), PaperMetresOfPixels(to), PaperMetresOfPixels(to)}, true);
}

TEST(PicturePaintersTest, GeneralisationTable) {
    // A 1 x 1 pixel picture, drawn as one vertex picture or along a line.
    for (uint8_t generalisation : {0, 1}) {
        TPicWindow w(generalisation);
        w.Picture.SetMargins(TDRect{0, 0, PaperMetresOfPixels(1), PaperMetresOfPixels(1)});
        w.Picture.Add(PicRect(TDRect{0, 0, PaperMetresOfPixels(1), PaperMetresOfPixels(1)}, kPicRed));
        TContour point;
        point.MoveTo(TDPoint{PaperMetresOfPixels(50), PaperMetresOfPixels(50)});
        PaintPictureAlongContour(w.Params, w.Picture, 0, 0, kPicturePaintSingle, point);
        // The single pixel is painted without generalisation and dropped with it. The first run
        // matters too: it shows that the picture can leave a mark at all.
        EXPECT_EQ(w.Blank(), generalisation == 1) << "vertex, generalisation " << int(generalisation);
    }
    {
        TPicWindow w(1);
        w.Picture.SetMargins(TDRect{0, 0, PaperMetresOfPixels(1), PaperMetresOfPixels(1)});
        w.Picture.Add(PicRect(TDRect{0, 0, PaperMetresOfPixels(1), PaperMetresOfPixels(1)}, kPicBlue));
        // Red covers blue completely, so ordinary painting would show red. Finding blue proves
        // that the picture was replaced by a line in the colour of its first figure.
        w.Picture.Add(PicRect(TDRect{0, 0, PaperMetresOfPixels(1), PaperMetresOfPixels(1)}, kPicRed));
        TContour line;
        // The half pixels put the line through pixel centres, away from the borders where rounding
        // could move it to a neighbouring row.
        line.MoveTo(TDPoint{PaperMetresOfPixels(10.5), PaperMetresOfPixels(50.5)});
        line.LineTo(TDPoint{PaperMetresOfPixels(90.5), PaperMetresOfPixels(50.5)});
        PaintPictureAlongContour(w.Params, w.Picture, 0, 0, kPicturePaintOutline, line);
        // A line of the first figure's colour, a pixel or two wide.
        for (int x : {11, 50, 89}) {
            int blue = 0;
            // The column is counted over 20 rows instead of probing one pixel, so the check holds
            // whichever row the line falls on and still limits its width.
            for (int y = 40; y < 60; ++y) blue += w.AtPaper(x, y) == kPicBlue;
            EXPECT_GE(blue, 1) << "outline line at " << x;
            EXPECT_LE(blue, 2) << "outline line at " << x;
        }
        EXPECT_EQ(w.AtPaper(5, 50), kPicWhite);
    }

    // Fill pictures of 20 x 20 pixels (a hair under, so that the rendering is 20 pixels a side).
    const double side = PaperMetresOfPixels(20) * (1 - 1e-9);
    struct TFillCase {
        const char* name;
        std::function<void(TVectImage&)> build;
        bool simplified;
        // For a simplified picture clNone means that nothing is drawn in its place. For one that
        // is not simplified the value is not looked at.
        COLORREF colour;
    };
    const TFillCase cases[] = {
        {"one colour",
         [&](TVectImage& p) { p.Add(PicRect(TDRect{0, 0, side, side}, kPicRed)); }, true, kPicRed},
        {"fine lines under 30 %",
         [&](TVectImage& p) {
             // Five stripes, each one pixel of the 20 wide, start at pixels 0, 4, 8, 12 and 16.
             // They cover 5 / 20 = 25 % of the tile, which is below the limit of 30 %.
             for (int k = 0; k < 5; ++k) p.Add(PicRect(TDRect{side * 4 * k / 20, 0, side * (4 * k + 1) / 20, side}, kPicBlue));
         },
         true, clNone},
        {"coarse halves",
         [&](TVectImage& p) {
             // Each half is a solid run of 10 pixels. That is coarse enough to be seen, so the
             // picture must keep its detail.
             p.Add(PicRect(TDRect{0, 0, side / 2, side}, kPicRed));
             p.Add(PicRect(TDRect{side / 2, 0, side, side}, kPicBlue));
         },
         false, clNone},
    };
    for (const TFillCase& c : cases) {
        for (uint8_t generalisation : {0, 1}) {
            TPicWindow w(generalisation);
            w.Picture.SetMargins(TDRect{0, 0, side, side});
            c.build(w.Picture);
            TFillPicturePainter painter(w.Params, w.Picture, 0, 0, w.Info.ClipBounds());
            TPictureSimplification s;
            // The answer is expected to be the same for both generalisation settings. The setting
            // decides whether PaintPictureAlongContour acts on it, not what the painter finds.
            EXPECT_EQ(painter.GetSimplification(s), c.simplified) << c.name;
            if (c.simplified) {
                EXPECT_EQ(s.Color, c.colour) << c.name;
            }

            TContour square;
        AddPicSquare(square, 10, 90);
            PaintPictureAlongContour(w.Params, w.Picture, 0, 0, kPicturePaintFill, square);
            // The window stays empty when generalisation is on and the simplification has no
            // colour. In the other combinations something has to be drawn, including the fine
            // lines with generalisation off.
            const bool nothing = generalisation == 1 && c.simplified && c.colour == clNone;
            EXPECT_EQ(w.Blank(), nothing) << c.name << ", generalisation " << int(generalisation);
            if (generalisation == 1 && c.simplified && c.colour != clNone) {
                // One probe in the middle of the square and one 5 pixels from the window's edge,
                // outside it, show that the replacing colour fills the contour and keeps within
                // it.
                EXPECT_EQ(w.AtPaper(50, 50), c.colour) << c.name;
                EXPECT_EQ(w.AtPaper(5, 50), kPicWhite) << c.name;
            }
        }
    }
}

TEST(PicturePaintersTest, FineColourAboveThirtyPercentDrawsItsColour) {
    TPicWindow w(1);
    const double side = PaperMetresOfPixels(20) * (1 - 1e-9);
    w.Picture.SetMargins(TDRect{0, 0, side, side});
    // Every other pixel column: a share of one half, no run longer than a pixel.
    for (int k = 0; k < 10; ++k) w.Picture.Add(PicRect(TDRect{side * 2 * k / 20, 0, side * (2 * k + 1) / 20, side}, kPicBlue));
    TFillPicturePainter painter(w.Params, w.Picture, 0, 0, w.Info.ClipBounds());
    TPictureSimplification s;
    ASSERT_TRUE(painter.GetSimplification(s));
    EXPECT_EQ(s.Color, kPicBlue);
    // Ten columns out of 20 make exactly one half. A rendering 21 pixels wide would give 10 / 21,
    // about 0.476, and fail here, so the check also guards the size of the rendering.
    EXPECT_NEAR(s.Share, 0.5, 1e-12);
}

TEST(PicturePaintersTest, UnknownMethodRaises) {
    TPicWindow w;
    w.Picture.SetMargins(TDRect{0, 0, PaperMetresOfPixels(4), PaperMetresOfPixels(4)});
    w.Picture.Add(PicRect(TDRect{0, 0, PaperMetresOfPixels(4), PaperMetresOfPixels(4)}, kPicRed));
    TContour square;
        AddPicSquare(square, 10, 90);
    // The method number is part of the message, and the whole text is compared.
    EXPECT_EQ(test::MessageOf<Exception>([&] { PaintPictureAlongContour(w.Params, w.Picture, 0, 0, 9, square); }),
              "Ошибка CreateEnumerator: Не найден способ отображения № 9.");
    // Every other method has its enumerator.
    auto isVertexInOut = [](TPicturePlacementEnumerator* e) {
        return dynamic_cast<TVertexInOutPicturePlacementEnumerator*>(e) != nullptr;
    };
    // Methods 3 to 6 share one enumerator class, so the cast cannot tell them apart; what
    // separates them is the choice of edge and end. Number 2 is not in this table.
    const struct {
        uint8_t method;
        std::function<bool(TPicturePlacementEnumerator*)> isOfClass;
    } methods[] = {
        {0, [](TPicturePlacementEnumerator* e) { return dynamic_cast<TVertexPicturePlacementEnumerator*>(e) != nullptr; }},
        {1, [](TPicturePlacementEnumerator* e) { return dynamic_cast<TOutlinePicturePlacementEnumerator*>(e) != nullptr; }},
        {3, isVertexInOut}, {4, isVertexInOut}, {5, isVertexInOut}, {6, isVertexInOut},
        {7, [](TPicturePlacementEnumerator* e) { return dynamic_cast<TRectPicturePlacementEnumerator*>(e) != nullptr; }},
        {8, [](TPicturePlacementEnumerator* e) { return dynamic_cast<TArrowPicturePlacementEnumerator*>(e) != nullptr; }},
    };
    for (const auto& m : methods) {
        TEnumeratorBasedPictureContourPainter painter(m.method, w.Params, w.Picture, 0, 0, TDRect{});
        // The enumerator is created directly and never advanced, so nothing is painted and the
        // all-zero clip bounds play no part.
        const auto enumerator = painter.CreateEnumerator(square);
        EXPECT_TRUE(m.isOfClass(enumerator.get())) << int(m.method);
    }
}

// A figure whose painting fails.
class TPicFailingFigure : public TNoAttrsRectFigure {
public:
    // Throws from inside the painting of a placement or a tile, when the painter may already hold
    // a bitmap, the point buffer or a clip region.
    void Paint(const TPaintParams&) override { throw EInvalidOperation("figure failed"); }
};

TEST(PicturePaintersTest, FailingPicturesLeaveNothingBehind) {
    // The three qualities take different routes through the fill, and each has its own resources
    // to give back when the exception passes through.
    for (uint8_t quality : {0, 1, 2}) {
        TPicWindow w(0, quality);
        w.Picture.SetMargins(TDRect{0, 0, PaperMetresOfPixels(8), PaperMetresOfPixels(8)});
        w.Picture.Add(std::make_unique<TPicFailingFigure>());
        TContour square;
        AddPicSquare(square, 10, 90);
        // Taken just before painting and compared after it, so bitmaps that are alive for other
        // reasons do not disturb the check.
        const int32_t bitmaps = CountedGdiBitmapCount();
        EXPECT_EQ(test::MessageOf<EInvalidOperation>(
                      [&] { PaintPictureAlongContour(w.Params, w.Picture, 0, 0, kPicturePaintFill, square); }),
                  "figure failed");
        EXPECT_EQ(CountedGdiBitmapCount(), bitmaps) << int(quality);
        EXPECT_TRUE(AcquireDevPoints()->IsShared()) << int(quality); // the shared buffer came back
        // GetClipRgn needs an existing region to copy into. It returns 0 when the device context
        // has no clip region, 1 when it has one and -1 on an error, so 0 is the one good answer.
        // The region belongs to the test and is deleted below.
        const HRGN clip = CreateRectRgn(0, 0, 0, 0);
        EXPECT_EQ(GetClipRgn(w.Image.DC, clip), 0) << int(quality); // no clip left on the canvas
        DeleteObject(clip);
    }
}

// A figure that notes the transform of every placement it is painted at.
class TPicRecordingFigure : public TNoAttrsRectFigure {
public:
    struct TSeen {
        TDPoint Origin;
        double Angle;
        bool Bent;
    };
    // Not owned. The test sets it before the figure moves into the picture, and the vector must
    // outlive the painting.
    std::vector<TSeen>* Seen = nullptr;

    void Paint(const TPaintParams& params) override {
        const TTransform* t = params.Options.Transform;
        // The second point is just 0.1 along, so the angle describes the start of the picture. In
        // a picture that is bent 1 unit from its start both points still lie before the bend.
        const TDPoint o = t->TransformPoint(TDPoint{0, 0}), x = t->TransformPoint(TDPoint{0.1, 0});
        Seen->push_back({o, std::atan2(x.Y - o.Y, x.X - o.X), dynamic_cast<const TCrookTransform*>(t) != nullptr});
    }
};

TEST(PicturePaintersTest, OutlinePicturesDoNotBendAtCollinearVertices) {
    // A device of 1 dpi with an identity projection: a pixel is 0.0254 paper units.
    TDeviceInfo info;
    info.SetDevice(TPoint{1, 1}, TRect{0, 0, 1000, 800});
    TPaintParams params;
    InitPaintParams(nullptr, info, TPaintOptions{}, params);
    TVectImage picture;
    // The frame is 2 long and centred on y = 0, so the origins of the pictures lie on the outline
    // itself.
    picture.SetMargins(TDRect{0, -0.5, 2, 0.5});
    auto figure = std::make_unique<TPicRecordingFigure>();
    figure->SetBounds(TDRect{0, -0.5, 2, 0.5});
    figure->UpdateBounds();
    std::vector<TPicRecordingFigure::TSeen> seen;
    figure->Seen = &seen;
    picture.Add(std::move(figure));

    // Four collinear vertices on the bottom side.
    auto makePart = [](TContour& c) {
        // The outline has six vertices and a length of 2 * (15 + 10) = 50, room for 25 pictures of
        // length 2. The vertices at 5 and 9 fall in the middle of pictures, at odd distances from
        // the start.
        c.MoveTo(TDPoint{0, 0});
        for (const TDPoint& p : {TDPoint{5, 0}, TDPoint{9, 0}, TDPoint{15, 0}, TDPoint{15, 10}, TDPoint{0, 10}})
            c.LineTo(p);
        c.CloseLine();
    };

    // Unstraightened, the picture over (4 .. 6) is bent at the vertex (5, 0).
    TContour raw;
    makePart(raw);
    // The base class walks the contour as it stands, which makes it the reference for the
    // straightening painter below.
    TEnumeratorBasedPictureContourPainter plain(kPicturePaintOutline, params, picture, 0, 0, TDRect{});
    plain.PaintPictures(raw);
    const size_t rawCount = seen.size();
    bool bentOnTheSide = false;
    // The limit of 13 leaves out the picture at 14, which is rightly bent around the real corner
    // at (15, 0).
    for (const auto& s : seen) bentOnTheSide |= s.Bent && s.Origin.Y == 0 && s.Origin.X < 13;
    EXPECT_TRUE(bentOnTheSide);

    // The figure keeps its pointer to this vector, so the same vector is emptied and reused for
    // the second walk.
    seen.clear();
    TContour part;
    makePart(part);
    TOutlinePicturePainter outline(params, picture, 0, 0, TDRect{});
    outline.PaintPictures(part);
    // Removing collinear vertices does not change the length of the outline, so the number of
    // pictures must stay the same.
    EXPECT_EQ(seen.size(), rawCount);
    int onSide = 0;
    for (const auto& s : seen) {
        if (std::abs(s.Origin.Y) > 1e-9 || s.Origin.X > 13 + 1e-9) continue;
        ++onSide;
        EXPECT_FALSE(s.Bent) << s.Origin.X;
        EXPECT_NEAR(s.Angle, 0, 1e-9) << s.Origin.X;
    }
    EXPECT_EQ(onSide, 7); // at 0, 2, .., 12

    // PaintPictures straightens the contour it is given in place. That is why raw and part are
    // built separately, and a caller who still needs the vertices has to keep a copy.
    EXPECT_EQ(part.GetVertexCount(), raw.GetVertexCount() - 2); // (5, 0) and (9, 0) are gone
}

TEST(PicturePaintersTest, StraighteningKeepsRealCornersAndArcs) {
    const double t = 0.1;
    EXPECT_TRUE(EdgeIsFlat(Geomet::TDArc{{0, 0}, {10, 0}, 0}, t));
    EXPECT_FALSE(EdgeIsFlat(Geomet::TDArc{{3, 3}, {3, 3}, 0}, t));        // degenerate
    // The middle of an arc lies convexity * chord / 2 off the chord: 0.019 * 10 / 2 = 0.095 passes
    // the tolerance of 0.1, while 0.021 gives 0.105 and does not.
    EXPECT_TRUE(EdgeIsFlat(Geomet::TDArc{{0, 0}, {10, 0}, 0.019}, t));    // middle 0.095 off the chord
    EXPECT_FALSE(EdgeIsFlat(Geomet::TDArc{{0, 0}, {10, 0}, 0.021}, t));   // 0.105 off
    // The shared vertex (5, 0) lies about 0.03 off the joined line to (9, 0.05). With the end at
    // (9, 0.2) the distance is about 0.11, beyond the tolerance, and the run has to stop.
    EXPECT_TRUE(ExtendFlatRun(Geomet::TDArc{{0, 0}, {5, 0}, 0}, Geomet::TDArc{{5, 0}, {9, 0.05}, 0}, t));
    EXPECT_FALSE(ExtendFlatRun(Geomet::TDArc{{0, 0}, {5, 0}, 0}, Geomet::TDArc{{5, 0}, {9, 0.2}, 0}, t));

    TContour open;
    open.MoveTo(TDPoint{0, 0});
    // This vertex is 0.05 off the line from (0, 0) to (10, 0) and disappears. The arc that follows
    // rises 2.5 off its chord and the last edge turns by a right angle, so four points remain.
    open.LineTo(TDPoint{5, 0.05});
    open.LineTo(TDPoint{10, 0});
    open.ArcTo(TDPoint{20, 0}, 0.5);
    open.LineTo(TDPoint{20, 10});
    ASSERT_TRUE(StraightenContour(open, t));
    std::vector<TDPoint> points;
    std::vector<double> convexities;
    // A command holds its end point and the convexity of the edge leading there, so index 2 is the
    // arc that ends at (20, 0).
    for (int32_t i = 0; i < open.GetCommandCount(); ++i) {
        const ContoursAndComplex::TContourCommand command = open.GetCommand(i);
        points.push_back(command.Point);
        convexities.push_back(command.Convexity);
    }
    ASSERT_EQ(points.size(), 4u);
    EXPECT_EQ(points[1].X, 10);
    EXPECT_EQ(points[2].X, 20);
    EXPECT_NEAR(convexities[2], 0.5, 1e-12); // the arc stays

    TContour triangle;
    triangle.AddRect(TDRect{0, 0, 10, 10}, true);
    // The result tells whether the contour was changed, and false here means that the corners were
    // left alone.
    EXPECT_FALSE(StraightenContour(triangle, t)); // four vertices, none collinear
}

// Quadrants of an 8 x 8 pixel tile: red lower-left, blue elsewhere.
void AddQuadrantPicture(TVectImage& picture) {
    picture.SetMargins(TDRect{0, 0, PaperMetresOfPixels(8), PaperMetresOfPixels(8)});
    // Blue goes in first and red is painted over its lower-left quarter. With one odd quadrant, a
    // tile that is mirrored, turned or shifted by half its size shows at once.
    picture.Add(PicRect(TDRect{0, 0, PaperMetresOfPixels(8), PaperMetresOfPixels(8)}, kPicBlue));
    picture.Add(PicRect(TDRect{0, 0, PaperMetresOfPixels(4), PaperMetresOfPixels(4)}, kPicRed));
}

// Probes each tile's four quadrants, with (gridX, gridY) the paper pixel of
// some tile's lower-left corner, inside paper pixels (from .. to).
void ExpectQuadrantTiles(const TPicWindow& w, int gridX, int gridY, int from, int to, const char* what) {
    int probed = 0;
    // Starting 80 pixels back is ten whole tiles, so the loop keeps the phase of the grid and also
    // reaches tiles to the left of and below the given corner.
    for (int y = gridY - 80; y < to; y += 8)
        for (int x = gridX - 80; x < to; x += 8) {
            // Skips a tile unless all its probes lie inside the square. The probes at 1 and 6 stay
            // a pixel away from the tile's borders, where rounding could show the neighbour's
            // colour.
            if (x + 1 < from || y + 1 < from || x + 6 >= to || y + 6 >= to) continue;
            EXPECT_EQ(w.AtPaper(x + 1, y + 1), kPicRed) << what << " tile " << x << "," << y;
            EXPECT_EQ(w.AtPaper(x + 6, y + 1), kPicBlue) << what << " tile " << x << "," << y;
            EXPECT_EQ(w.AtPaper(x + 1, y + 6), kPicBlue) << what << " tile " << x << "," << y;
            EXPECT_EQ(w.AtPaper(x + 6, y + 6), kPicBlue) << what << " tile " << x << "," << y;
            ++probed;
        }
    // Guards against passing with nothing probed. For the square from 13 to 77 a grid at 13 gives
    // 8 x 8 = 64 tiles, and a grid at 0 gives 7 x 7 = 49.
    EXPECT_GT(probed, 20) << what;
    for (const TPoint& p : {TPoint{from - 2, 50}, TPoint{to + 1, 50}, TPoint{50, from - 2}, TPoint{50, to + 1}})
        EXPECT_EQ(w.AtPaper(p.X, p.Y), kPicWhite) << what << " outside " << p.X << "," << p.Y;
}

TEST(PicturePaintersTest, VectorTilesStartAtTheContourAndBitmapTilesAtTheWorldOrigin) {
    {
        TPicWindow w(0, 0);
        AddQuadrantPicture(w.Picture);
        TContour square;
        // 13 is not a multiple of 8, so a grid that starts at the contour differs from one through
        // the origin by 5 pixels, and the two cannot be confused.
        AddPicSquare(square, 13, 77);
        PaintPictureAlongContour(w.Params, w.Picture, 0, 0, kPicturePaintFill, square);
        ExpectQuadrantTiles(w, 13, 13, 13, 77, "vector");
    }
    for (uint8_t quality : {1, 2}) {
        TPicWindow w(0, quality);
        AddQuadrantPicture(w.Picture);
        TContour square;
        AddPicSquare(square, 13, 77);
        // The tile bitmap must be gone after an ordinary fill as well, not only after a failed
        // one.
        const int32_t bitmaps = CountedGdiBitmapCount();
        PaintPictureAlongContour(w.Params, w.Picture, 0, 0, kPicturePaintFill, square);
        EXPECT_EQ(CountedGdiBitmapCount(), bitmaps);
        // The tile grid runs through the world origin.
        ExpectQuadrantTiles(w, 0, 0, 13, 77, quality == 1 ? "bitmap by path" : "bitmap by scan lines");
    }
}

TEST(PicturePaintersTest, FillOutsideTheClipDrawsNothing) {
    TPicWindow w(0, 2);
    AddQuadrantPicture(w.Picture);
    TContour far;
        // The square lies wholly outside the window of 100 x 100 pixels.
        AddPicSquare(far, 200, 260);
    PaintPictureAlongContour(w.Params, w.Picture, 0, 0, kPicturePaintFill, far);
    EXPECT_TRUE(w.Blank());
}

TEST(PicturePaintersTest, PictureTransformPlacesAndFits) {
    TVectImage picture;
    picture.SetMargins(TDRect{1, 0, 3, 1});
    TPictureTransform t(picture, kPicturePaintVertexIn, 0.5, 1, false);
    // The factor is 1 / 0.5 = 2. It is the picture's (0, 0) that lands on the position, not the
    // frame's corner at x = 1, so (1, 1) goes to 10 + 2 * 1 = 12 both ways.
    EXPECT_EQ(t.Factor(), 2);
    t.SetPosition(TDPoint{10, 10});
    const TDPoint p = t.TransformPoint(TDPoint{1, 1});
    EXPECT_NEAR(p.X, 12, 1e-12);
    EXPECT_NEAR(p.Y, 12, 1e-12);

    // Method 3 at the edge's end, pointing back along it.
    TContour line;
    line.MoveTo(TDPoint{0, 0});
    line.LineTo(TDPoint{0, 10});
    ContoursAndComplex::TContourEdgeEnum edges;
    ASSERT_TRUE(edges.First(line, 0, true));
    ASSERT_TRUE(t.SetPlacement(edges));
    const TDPoint end = t.TransformPoint(TDPoint{0, 0}), ahead = t.TransformPoint(TDPoint{1, 0});
    EXPECT_NEAR(end.X, 0, 1e-12);
    EXPECT_NEAR(end.Y, 10, 1e-12);
    // The edge runs up to (0, 10), so pointing back means down, and the unit step is doubled by
    // the factor to -2.
    EXPECT_NEAR(ahead.Y - end.Y, -2, 1e-12);
    // Method 5 takes first edges only; a two-edge part's second is not one.
    TPictureTransform first(picture, kPicturePaintVertexFirst, 0, 1, false);
    // The enumerator still stands on the single edge of its part, which is also the first one.
    EXPECT_TRUE(first.SetPlacement(edges));
    line.LineTo(TDPoint{5, 10});
    // The contour has grown by an edge, so the enumeration is started anew before it moves on to
    // the second edge.
    ASSERT_TRUE(edges.First(line, 0, true));
    ASSERT_TRUE(edges.Next());
    EXPECT_FALSE(first.SetPlacement(edges));

    TPictureTransform fit(picture, kPicturePaintArrow, 0, 1, true);
    // The frame runs from x = 1 to x = 3 and is fitted by its edges: x = 1 goes to the start and x
    // = 3 to the end, which gives a scale of 4 / 2 = 2.
    fit.FitToSegment(TDPoint{0, 0}, TDPoint{0, 4});
    const TDPoint start = fit.TransformPoint(TDPoint{1, 0}), stop = fit.TransformPoint(TDPoint{3, 0});
    EXPECT_NEAR(start.X, 0, 1e-12);
    EXPECT_NEAR(start.Y, 0, 1e-12);
    EXPECT_NEAR(stop.Y, 4, 1e-12);
    // Relative to the frame's left edge the point is (0, 1). Reflected and doubled it is (0, -2),
    // and the left turn takes it to (2, 0); without the reflection it would land at -2.
    EXPECT_NEAR(fit.TransformPoint(TDPoint{1, 1}).X, 2, 1e-12); // Y reflected, then turned left

    TPictureTransform rect(picture, kPicturePaintRect, 0.5, 1, false);
    EXPECT_EQ(rect.TransformLength(3), 6);
}

TEST(PicturePaintersTest, VectorFillTransformPlacesTheFrame) {
    // The frame's corner (1, 2) is what lands on the origin set below, unlike the picture
    // transform, which places (0, 0). With a factor of 2 the 2 x 2 frame becomes 4 x 4, from (10,
    // 20) to (14, 24).
    TVectorFillTransform t(TDRect{1, 2, 3, 4}, false, 0, 2);
    t.OriginX = 10;
    t.OriginY = 20;
    const TDPoint p = t.TransformPoint(TDPoint{1, 2});
    EXPECT_EQ(p.X, 10);
    EXPECT_EQ(p.Y, 20);
    EXPECT_EQ(t.TransformLength(1.5), 3);
    const TDRect b = t.TransformBounds(TDRect{1, 2, 3, 4});
    EXPECT_EQ(b, (TDRect{10, 20, 14, 24}));
    t.Mirror = true;
    // With Mirror on, y is negated while the frame's lower edge, 2, is still subtracted as before:
    // 20 + 2 * (-2 - 2) = 12.
    EXPECT_EQ(t.TransformPoint(TDPoint{1, 2}).Y, 20 + 2 * (-2 - 2));
}

} // namespace
} // namespace korvo

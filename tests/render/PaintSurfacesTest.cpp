// Paint surfaces, their projection objects and navigators, every call by
// dispatch identifier on a 200 x 200 pixel device at 96 dpi: conversions in
// both forms, the projection object's lifetime, the matrix navigator's
// shared view, the hit test's tolerance and painting on an offscreen image.
#include "render/PaintSurfaces.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <numbers>
#include <string>
#include <vector>

#include "gdi/GdiTestImage.h"
#include "render/AutomationCalls.h"

namespace korvo {
namespace {

using Geomet::TDPoint;
using Geomet::TDRect;
using test::CallId;
using test::Disp;
using test::FailureOf;
using test::GetId;
using test::PutId;
using test::Square;

// Drives a paint surface, its projection object and its navigator through late-bound calls and
// compares the answers with the device info underneath, which the tests also read and change
// directly. TSurfaceRig builds the device, projection, optional canvas and surface; the projection
// object and the navigator act on that same device info, so a change made through one shows in the
// others. Two pieces of state outlive a rig: the navigators' shared angle and mirror, reset
// whenever a navigator is made, and the tool maker, which its test clears at the end. The last
// test leaves out the fixture and runs its cases in child processes.
class PaintSurfacesTest : public test::AutomationTest {};

// Width and height in pixels of the device, the clip rectangle and the offscreen image alike, so a
// pixel inside the device can also be read back from the image.
constexpr int kSide = 200;
// Paper metres per pixel at 96 dpi.
constexpr double kPixel = 0.0254 / 96;

// A device with a matrix projection of the given scale, an optional canvas
// on an offscreen image, and a surface over both; the surface goes with FreeRef.
struct TSurfaceRig {
    // The scale is in paper metres per world unit. The device and projection are set before the
    // paint parameters are built from Info, and the surface is made last, from those parameters.
    explicit TSurfaceRig(double scale, bool withCanvas = true) {
        Info.SetDevice(TPoint{96, 96}, TRect{0, 0, kSide, kSide});
        Info.SetClipRect(TRect{0, 0, kSide, kSide});
        const ComPtr<TMatrixProjection> projection(new TMatrixProjection);
        projection->Scale(scale, scale);
        Info.SetProjection(projection.Get());
        TPaintParams params;
        InitPaintParamsWithScale(withCanvas ? &Canvas : nullptr, Info, TPaintOptions{}, scale, params);
        // TakeRef stores the pointer and counts a reference for it, which the destructor gives
        // back with FreeRef.
        TakeRef(Surface, new TKorvoPaintSurfaceWithRender(nullptr, params, zedtRaster, nullptr));
        Disp = ComPtr<IDispatch>(static_cast<IKorvoPaintSurface*>(Surface));
    }
    // Runs before the members are destroyed, so both references to the surface go while Info,
    // Canvas and Image still exist.
    ~TSurfaceRig() {
        Disp.Reset();
        FreeRef(Surface);
    }
    // Both getters read the property anew, so two calls compare equal only if the surface handed
    // out the same object twice.
    ComPtr<IDispatch> Navigator() { return GetId(Disp.Get(), 10).AsDispatch(); }
    ComPtr<IDispatch> Projection() { return GetId(Disp.Get(), 5).AsDispatch(); }

    // Order matters: Canvas is built from Image.DC, so Image must be declared before it and is
    // destroyed after it.
    test::TGdiTestImage Image{kSide, kSide};
    TCanvas Canvas{Image.DC};
    TDeviceInfo Info;
    // Kept beside the dispatch pointer for what the tests do in C++ directly, such as SetBrush,
    // UpdateScale and reading Params.
    TKorvoPaintSurfaceWithRender* Surface = nullptr;
    ComPtr<IDispatch> Disp;
};

// Makes one part for each inner list, all closed or all open. An empty outer list gives a contour
// without parts, used as a conversion target. The local master reference ends on return, so the
// returned interface has to keep the contour alive.
ComPtr<IDispatch> NewContourWith(const std::vector<std::vector<TDPoint>>& parts, bool closed) {
    const ComPtr<TMasterContour> master(new TMasterContour);
    for (const auto& points : parts) {
        TMasterContourPart* const part = master->InsertPart(-1);
        for (const TDPoint& p : points)
            part->Part().AddVertex(p, 0);
        part->Part().SetClosed(closed);
    }
    return ComPtr<IDispatch>(master->GetContourIntf());
}

TDPoint PointOf(const Variant& x, const Variant& y) {
    return {x.AsDouble(), y.AsDouble()};
}

// Expected values come from the same TDeviceInfo the surface works on, so most comparisons can be
// exact instead of near.
TEST_F(PaintSurfacesTest, ConversionsInBothForms) {
    TSurfaceRig rig(0.001);
    IDispatch* const s = rig.Disp.Get();
    const TDRect& paper = rig.Info.PaperBounds();
    EXPECT_EQ(GetId(s, 1), Variant(paper.X1));
    EXPECT_EQ(GetId(s, 2), Variant(paper.Y1));
    EXPECT_EQ(GetId(s, 3), Variant(paper.X2));
    EXPECT_EQ(GetId(s, 4), Variant(paper.Y2));
    EXPECT_EQ(GetId(s, 13), Variant(int32_t(0)));
    EXPECT_EQ(GetId(s, 15), Variant(int32_t(kSide)));
    EXPECT_EQ(GetId(s, 16), Variant(int32_t(kSide)));
    EXPECT_EQ(GetId(s, 17), Variant(zedtRaster));

    // Device to paper and back; the Value of PointPaperToDevice is set.
    Variant px, py, dx, dy;
    CallId(s, 19, {int32_t(50), int32_t(60), Variant::ByRef(&px), Variant::ByRef(&py)});
    EXPECT_EQ(px.Type(), varDouble);
    const TDPoint expected = rig.Info.DeviceToPaper(TPoint{50, 60});
    EXPECT_EQ(PointOf(px, py).X, expected.X);
    EXPECT_EQ(PointOf(px, py).Y, expected.Y);
    EXPECT_EQ(CallId(s, 20, {px, py, Variant::ByRef(&dx), Variant::ByRef(&dy)}), Variant(true));
    EXPECT_EQ(dx, Variant(int32_t(50)));
    EXPECT_EQ(dy, Variant(int32_t(60)));
    // A string is put in first so that the integer found afterwards can only have come from this
    // call, which must replace the type as well as the value.
    dx = Variant("x");
    EXPECT_EQ(CallId(s, 31, {px, py, Variant::ByRef(&dx), Variant::ByRef(&dy)}), Variant(true));
    EXPECT_EQ(dx, Variant(int32_t(50)));

    // The VARIANT forms give paper and world values as doubles, device values as integers.
    Variant out[4] = {Variant("a"), Variant("b"), Variant("c"), Variant("d")};
    // References to the first n slots of out. The slots are reused from call to call, so a result
    // must be checked before the next call overwrites it.
    auto refs = [&](size_t n) {
        std::vector<Variant> r;
        for (size_t i = 0; i < n; ++i)
            r.push_back(Variant::ByRef(&out[i]));
        return r;
    };
    // Puts the output references after the inputs, the order these calls take. The inputs are
    // taken by value, so the caller's list is not changed.
    auto args = [&](std::vector<Variant> in, size_t n) {
        for (Variant& r : refs(n))
            in.push_back(r);
        return in;
    };
    // The rectangle has four different edges, 0, 10, 200 and 150, so an exchange of sides or axes
    // would show.
    const TDRect paperRect = rig.Info.DeviceRectToPaperRect(TRect{0, 10, kSide, 150});
    CallId(s, 32, args({int32_t(0), int32_t(10), int32_t(kSide), int32_t(150)}, 4));
    EXPECT_EQ(out[0], Variant(paperRect.X1));
    EXPECT_EQ(out[1], Variant(paperRect.Y1));
    EXPECT_EQ(out[2], Variant(paperRect.X2));
    EXPECT_EQ(out[3], Variant(paperRect.Y2));
    const TRect deviceRect = rig.Info.PaperRectToDeviceRect(paperRect);
    // The inputs are copied out of the slots before the call writes its results to the same four.
    CallId(s, 33, args({out[0], out[1], out[2], out[3]}, 4));
    EXPECT_EQ(out[0], Variant(deviceRect.Left));
    EXPECT_EQ(out[1], Variant(deviceRect.Top));
    EXPECT_EQ(out[2], Variant(deviceRect.Right));
    EXPECT_EQ(out[3], Variant(deviceRect.Bottom));
    CallId(s, 34, args({int32_t(100), int32_t(100)}, 2));
    const TDPoint world = rig.Info.DeviceToWorld(TPoint{100, 100});
    EXPECT_EQ(out[0], Variant(world.X));
    CallId(s, 35, args({world.X, world.Y}, 2));
    EXPECT_EQ(out[0], Variant(int32_t(100)));
    EXPECT_EQ(out[1], Variant(int32_t(100)));
    CallId(s, 24, args({int32_t(100), int32_t(100)}, 2));
    EXPECT_EQ(out[1], Variant(world.Y));
    CallId(s, 21, args({int32_t(0), int32_t(0), int32_t(10), int32_t(10)}, 4));
    EXPECT_EQ(out[3].Type(), varDouble);
    // The last slot held a double from the call before, so finding an integer there shows that
    // this call wrote it.
    CallId(s, 22, args({0.0, 0.0, 0.0, 0.0}, 4));
    EXPECT_EQ(out[3].Type(), varInteger);
    CallId(s, 30, args({int32_t(1), int32_t(2)}, 2));
    EXPECT_EQ(out[0].Type(), varDouble);

    // Sizes: 96 pixels are an inch of paper, a thousand times that of world.
    EXPECT_DOUBLE_EQ(CallId(s, 26, {int32_t(96)}).AsDouble(), 0.0254);
    EXPECT_EQ(CallId(s, 27, {0.0254}), Variant(int32_t(96)));
    // 0.0254 m of paper divided by the scale of 0.001 is 25.4 world units.
    EXPECT_DOUBLE_EQ(CallId(s, 28, {int32_t(96)}).AsDouble(), 25.4);
    EXPECT_EQ(CallId(s, 29, {25.4}), Variant(int32_t(96)));
}

TEST_F(PaintSurfacesTest, ProjectionObjectLivesWhileHeld) {
    TSurfaceRig rig(0.001);
    // This reference is what keeps the projection object in being; the comparison below depends on
    // it.
    ComPtr<IDispatch> first = rig.Projection();
    EXPECT_EQ(rig.Projection(), first);
    EXPECT_NE(QueryInterfaceAs<IKorvoMatrixProjection>(first), nullptr);

    // While held it stays the same object, whatever the device's projection.
    const ComPtr<TGroupProjection> group(new TGroupProjection);
    // The matrix in the group is left unscaled, which is why the scale read further down is 1 and
    // no longer 0.001.
    group->Members().Add(new TMatrixProjection);
    rig.Info.SetProjection(group.Get());
    EXPECT_EQ(rig.Projection(), first);
    // Matrix operations then fail with the invalid cast; the object stays usable.
    EXPECT_EQ(FailureOf(first.Get(), 14, DISPATCH_METHOD, {2.0, 2.0}), "Invalid class typecast");
    EXPECT_EQ(GetId(first.Get(), 11), Variant(1.0));

    // Released, it is made again, now for a projection that is not a matrix.
    first.Reset();
    const ComPtr<IDispatch> second = rig.Projection();
    EXPECT_EQ(QueryInterfaceAs<IKorvoMatrixProjection>(second), nullptr);
    EXPECT_NE(QueryInterfaceAs<IKorvoProjection>(second), nullptr);
    // Here the identifier itself is unknown, as the object was made without the matrix members,
    // unlike the failed cast above.
    EXPECT_EQ(test::InvokeById(second.Get(), 13, DISPATCH_METHOD, {}).Result, DISP_E_MEMBERNOTFOUND);
}

TEST_F(PaintSurfacesTest, ProjectionMembers) {
    TSurfaceRig rig(0.001);
    const ComPtr<IDispatch> p = rig.Projection();
    EXPECT_DOUBLE_EQ(GetId(p.Get(), 11).AsDouble(), 0.001);
    EXPECT_EQ(GetId(p.Get(), 12), Variant(false));
    Variant x, y, x2("x"), y2;
    // World to paper multiplies by 0.001, so (1000, 2000) becomes (1, 2); identifier 8 goes the
    // other way.
    CallId(p.Get(), 1, {1000.0, 2000.0, Variant::ByRef(&x), Variant::ByRef(&y)});
    EXPECT_DOUBLE_EQ(x.AsDouble(), 1);
    EXPECT_DOUBLE_EQ(y.AsDouble(), 2);
    CallId(p.Get(), 8, {1.0, 2.0, Variant::ByRef(&x2), Variant::ByRef(&y2)});
    EXPECT_EQ(x2.Type(), varDouble);
    EXPECT_DOUBLE_EQ(x2.AsDouble(), 1000);
    Variant r[4];
    CallId(p.Get(), 5,
           {-1000.0, -2000.0, 3000.0, 4000.0, Variant::ByRef(&r[0]), Variant::ByRef(&r[1]),
            Variant::ByRef(&r[2]), Variant::ByRef(&r[3])});
    EXPECT_DOUBLE_EQ(r[0].AsDouble(), -1);
    EXPECT_DOUBLE_EQ(r[3].AsDouble(), 4);
    CallId(p.Get(), 10,
           {-1.0, -2.0, 3.0, 4.0, Variant::ByRef(&r[0]), Variant::ByRef(&r[1]), Variant::ByRef(&r[2]),
            Variant::ByRef(&r[3])});
    EXPECT_DOUBLE_EQ(r[2].AsDouble(), 3000);

    // Contours go into another contour, or into themselves.
    const ComPtr<IDispatch> world = NewContourWith({Square(0, 0, 1000)}, true);
    const ComPtr<IDispatch> paper = NewContourWith({}, true);
    // The square of side 1000 has side 1 on paper, hence an area of 1, and going back gives 1000 x
    // 1000 = 1e6.
    CallId(p.Get(), 3, {world, paper});
    EXPECT_DOUBLE_EQ(GetId(paper.Get(), 8).AsDouble(), 1);
    // Source and target are the same contour, so the conversion must not lose the source's
    // vertices before it has read them.
    CallId(p.Get(), 4, {paper, paper});
    EXPECT_DOUBLE_EQ(GetId(paper.Get(), 8).AsDouble(), 1e6);

    // The matrix steps change the device's projection in place; AddShear(aX, aY) is Shear(aX, aY).
    CallId(p.Get(), 13);
    EXPECT_EQ(GetId(p.Get(), 11), Variant(1.0));
    // The first shear factor adds to Y in proportion to X: (2, 0) becomes (2, 0 + 0.5 * 2) = (2,
    // 1).
    CallId(p.Get(), 18, {0.5, 0.0});
    CallId(p.Get(), 1, {2.0, 0.0, Variant::ByRef(&x), Variant::ByRef(&y)});
    EXPECT_EQ(PointOf(x, y).X, 2);
    EXPECT_EQ(PointOf(x, y).Y, 1);
    // Steps add to the matrix already there, so the shear has to be cleared before the next chain.
    CallId(p.Get(), 13);
    // The chain is chosen so that order shows. Each step acts on the result of the earlier ones;
    // applied in the reverse order, (1, 0) would end at (2, 2) instead of (0, -3).
    CallId(p.Get(), 14, {2.0, 2.0});
    CallId(p.Get(), 15, {1.0, 0.0});
    CallId(p.Get(), 16, {std::numbers::pi / 2});
    CallId(p.Get(), 17, {false, true});
    EXPECT_EQ(GetId(p.Get(), 12), Variant(true));
    CallId(p.Get(), 1, {1.0, 0.0, Variant::ByRef(&x), Variant::ByRef(&y)});
    // (1, 0) scaled to (2, 0), moved to (3, 0), turned to (0, 3), flipped to (0, -3).
    EXPECT_NEAR(x.AsDouble(), 0, 1e-12);
    EXPECT_NEAR(y.AsDouble(), -3, 1e-12);
    EXPECT_EQ(&rig.Info.Projection(), dynamic_cast<TMatrixProjection*>(&rig.Info.Projection()));
}

// A zoom of 2e9 is replaced by 1 while the requested centre is kept; 1e9 is still accepted as
// given.
TEST_F(PaintSurfacesTest, NavigateAboveTheLargestZoomShowsTheCentreAtOne) {
    TSurfaceRig rig(0.001);
    const ComPtr<IDispatch> nav = rig.Navigator();
    EXPECT_EQ(rig.Navigator(), nav);
    CallId(nav.Get(), 3, {5000.0, -7000.0, 2e9});
    EXPECT_DOUBLE_EQ(GetId(nav.Get(), 102).AsDouble(), 1);
    EXPECT_NEAR(GetId(nav.Get(), 100).AsDouble(), 5000, 1e-9);
    EXPECT_NEAR(GetId(nav.Get(), 101).AsDouble(), -7000, 1e-9);
    // The shared angle and mirror: a quarter turn, Y mirrored.
    EXPECT_TRUE(rig.Info.Projection().IsYMirrored());
    CallId(nav.Get(), 3, {5000.0, -7000.0, 1e9});
    EXPECT_DOUBLE_EQ(GetId(nav.Get(), 102).AsDouble(), 1e9);
}

TEST_F(PaintSurfacesTest, EveryConstructionResetsTheSharedAngleAndMirror) {
    // Two rigs are needed because one surface gives back the navigator it already has while that
    // is held, and nothing would be constructed.
    TSurfaceRig one(0.001), two(0.001);
    const ComPtr<IDispatch> first = one.Navigator();
    EXPECT_DOUBLE_EQ(GetId(first.Get(), 103).AsDouble(), std::numbers::pi / 2);
    PutId(first.Get(), 103, 0.25);
    PutId(first.Get(), 104, false);
    EXPECT_EQ(GetId(first.Get(), 103), Variant(0.25));
    EXPECT_EQ(GetId(first.Get(), 104), Variant(false));
    // Made only after the writes through the first navigator, so that it is this construction that
    // puts back the quarter turn and the mirror, for both navigators.
    const ComPtr<IDispatch> second = two.Navigator();
    EXPECT_EQ(GetId(second.Get(), 103), Variant(std::numbers::pi / 2));
    EXPECT_EQ(GetId(first.Get(), 103), Variant(std::numbers::pi / 2));
    EXPECT_EQ(GetId(first.Get(), 104), Variant(true));
}

TEST_F(PaintSurfacesTest, WritingTheCurrentAngleDoesNotNavigate) {
    TSurfaceRig rig(0.001);
    const ComPtr<IDispatch> nav = rig.Navigator();
    CallId(nav.Get(), 3, {10.0, 20.0, 0.002});
    // Navigating gives the device a new projection object, so an unchanged address shows that no
    // navigation took place.
    const TProjection* before = &rig.Info.Projection();
    // These are the values that making the navigator set, so both writes change nothing.
    PutId(nav.Get(), 103, std::numbers::pi / 2);
    PutId(nav.Get(), 104, true);
    EXPECT_EQ(&rig.Info.Projection(), before);

    // A new angle navigates again: same centre and zoom, a new projection.
    PutId(nav.Get(), 103, 0.0);
    EXPECT_NE(&rig.Info.Projection(), before);
    EXPECT_NEAR(GetId(nav.Get(), 100).AsDouble(), 10, 1e-9);
    EXPECT_NEAR(GetId(nav.Get(), 101).AsDouble(), 20, 1e-9);
    EXPECT_NEAR(GetId(nav.Get(), 102).AsDouble(), 0.002, 1e-15);
    // Taken again after the angle's navigation, so that the mirror's own navigation is what the
    // next comparison sees.
    before = &rig.Info.Projection();
    PutId(nav.Get(), 104, false);
    EXPECT_NE(&rig.Info.Projection(), before);
    EXPECT_FALSE(rig.Info.Projection().IsYMirrored());
}

// A point has neither width nor height to form a ratio from, so no mode may change the zoom,
// including 7, which is none of the named ones.
TEST_F(PaintSurfacesTest, FitWorldBoundsOfAPointKeepsTheZoomAndCentres) {
    for (const int32_t mode : {zefitNoScale, zefitScaleIfNeed, zefitAlwaysScale, 7}) {
        SCOPED_TRACE(mode);
        TSurfaceRig rig(0.001);
        const ComPtr<IDispatch> nav = rig.Navigator();
        CallId(nav.Get(), 3, {0.0, 0.0, 0.004});
        CallId(nav.Get(), 4, {7.0, 8.0, 7.0, 8.0, mode});
        EXPECT_NEAR(GetId(nav.Get(), 102).AsDouble(), 0.004, 1e-15);
        EXPECT_NEAR(GetId(nav.Get(), 100).AsDouble(), 7, 1e-9);
        EXPECT_NEAR(GetId(nav.Get(), 101).AsDouble(), 8, 1e-9);
    }
}

TEST_F(PaintSurfacesTest, ZoomingToRectangles) {
    TSurfaceRig rig(0.001);
    const ComPtr<IDispatch> nav = rig.Navigator();
    CallId(nav.Get(), 3, {0.0, 0.0, 0.001});
    // A copy, as the navigations below change the device while its width and height are still
    // needed for the expected zooms.
    const TDRect view = rig.Info.PaperBounds();
    // A rectangle of no height scales by the width ratio alone, about its centre.
    const double y = view.Y1 + view.Height() / 3;
    // A quarter of the view's width gives a factor of 4, so the zoom goes from 0.001 to 0.004. The
    // zero height must be left out of the choice of ratio.
    CallId(nav.Get(), 1, {view.X1, y, view.X1 + view.Width() / 4, y});
    EXPECT_NEAR(GetId(nav.Get(), 102).AsDouble(), 0.004, 1e-15);
    // Both sides: the smaller ratio; the world form goes through paper.
    CallId(nav.Get(), 2, {-100.0, -50.0, 100.0, 50.0});
    const double fit = std::min(view.Width() / 200, view.Height() / 100);
    EXPECT_NEAR(GetId(nav.Get(), 102).AsDouble(), fit, fit * 1e-12);
    EXPECT_NEAR(GetId(nav.Get(), 100).AsDouble(), 0, 1e-9);
    // Fitting world bounds that do not fit with an eighth of margin.
    CallId(nav.Get(), 4, {-800.0, -400.0, 800.0, 400.0, zefitScaleIfNeed});
    const double margin = std::min(view.Width() / 2000, view.Height() / 1000);
    EXPECT_NEAR(GetId(nav.Get(), 102).AsDouble(), margin, margin * 1e-12);
}

TEST_F(PaintSurfacesTest, HitTestToleranceIsHalfAGrabHandleAndAPixel) {
    // One world unit is one pixel.
    TSurfaceRig rig(kPixel);
    IDispatch* const s = rig.Disp.Get();
    // The cases below rest on a tolerance of 4 pixels, with 3.5 inside and 4.5 outside, so another
    // handle size stops the test here.
    ASSERT_EQ(GetGrabHandleSize() / 2 + 1, 4);
    const TDPoint at = rig.Info.DeviceToWorld(TPoint{100, 100});
    struct TCase {
        double DX;
        int32_t Info;
    };
    for (const TCase c : {TCase{3.5, zetiVertex}, TCase{-3.5, zetiVertex}, TCase{4.5, zetiNone}}) {
        SCOPED_TRACE(c.DX);
        // A single vertex moved along X only, so its distance from the tested pixel is exactly the
        // offset.
        const ComPtr<IDispatch> contour = NewContourWith({{{at.X + c.DX, at.Y}}}, false);
        // Filled beforehand so that the case without a hit proves that this form empties all four.
        Variant x("x"), y("y"), part("p"), vertex("v");
        const Variant value = CallId(s, 36,
                                     {contour, int32_t(100), int32_t(100), Variant::ByRef(&x),
                                      Variant::ByRef(&y), Variant::ByRef(&part), Variant::ByRef(&vertex)});
        EXPECT_EQ(value, Variant(c.Info));
        if (c.Info == zetiNone) {
            EXPECT_TRUE(x.IsEmpty() && y.IsEmpty() && part.IsEmpty() && vertex.IsEmpty());
        } else {
            // On a vertex hit the point given back is the vertex itself, not the place that was
            // tested.
            EXPECT_EQ(x, Variant(at.X + c.DX));
            EXPECT_EQ(part, Variant(int32_t(0)));
            EXPECT_EQ(vertex, Variant(int32_t(0)));
        }
    }

    // Inside: only the point; an edge: the point and both indices.
    const ComPtr<IDispatch> square = NewContourWith({Square(at.X - 50, at.Y - 50, 100)}, true);
    Variant x, y, part("p"), vertex("v");
    EXPECT_EQ(CallId(s, 36,
                     {square, int32_t(100), int32_t(100), Variant::ByRef(&x), Variant::ByRef(&y),
                      Variant::ByRef(&part), Variant::ByRef(&vertex)}),
              Variant(zetiInside));
    EXPECT_EQ(x, Variant(at.X));
    EXPECT_TRUE(part.IsEmpty() && vertex.IsEmpty());
    // The middle of the side at at.Y - 50, far from both corners, so that no vertex is hit instead
    // of the edge.
    const TPoint edge = rig.Info.WorldToDevice({at.X, at.Y - 50});
    EXPECT_EQ(CallId(s, 23,
                     {square, edge.X, edge.Y, Variant::ByRef(&x), Variant::ByRef(&y), Variant::ByRef(&part),
                      Variant::ByRef(&vertex)}),
              Variant(zetiEdge));
    EXPECT_EQ(part, Variant(int32_t(0)));
    EXPECT_EQ(vertex, Variant(int32_t(0)));
    EXPECT_NEAR(y.AsDouble(), at.Y - 50, 1e-9);

    // The typed form sets nothing when nothing is touched.
    Variant kept(7.0);
    // Pixel (0, 0) is 50 pixels from the nearest corner on both axes. Unlike identifier 36, which
    // empties its outputs, this form leaves the 7 in place.
    EXPECT_EQ(CallId(s, 23,
                     {square, int32_t(0), int32_t(0), Variant::ByRef(&kept), Variant::ByRef(&y),
                      Variant::ByRef(&part), Variant::ByRef(&vertex)}),
              Variant(zetiNone));
    EXPECT_EQ(kept, Variant(7.0));
}

TEST_F(PaintSurfacesTest, PaintContourDrawsInWorldCoordinatesUnlessTold) {
    const TDPoint centre{25, -25};
    // At a scale of 0.001 the square is about 38 pixels wide, with its centre about 94 pixels from
    // the paper origin on each axis. Read as paper metres, the same numbers lie far off the
    // device.
    const ComPtr<IDispatch> contour = NewContourWith({Square(20, -30, 10)}, true);
    for (const bool paperForm : {false, true}) {
        SCOPED_TRACE(paperForm);
        TSurfaceRig rig(0.001);
        rig.Surface->SetBrush(MakeBrushInfo(kBrushStyleSolid, RGB(255, 0, 0), 0, 0));
        const TPoint probe = rig.Info.WorldToDevice(centre);
        // Makes sure the probe is well inside the image, as a white pixel proves nothing if the
        // square could not have been seen there.
        ASSERT_TRUE(probe.X > 20 && probe.X < kSide - 20 && probe.Y > 20 && probe.Y < kSide - 20);
        if (paperForm)
            CallId(rig.Disp.Get(), 9, {contour, false});
        else
            CallId(rig.Disp.Get(), 9, {contour});
        EXPECT_EQ(rig.Image.At(probe.X, probe.Y), paperForm ? RGB(255, 255, 255) : RGB(255, 0, 0));
        EXPECT_EQ(GetId(rig.Disp.Get(), 18), Variant(int32_t(rig.Image.DC)));
    }

    // Without a canvas there is no handle and nothing to paint on.
    TSurfaceRig bare(0.001, false);
    EXPECT_EQ(GetId(bare.Disp.Get(), 18), Variant(int32_t(0)));
    CallId(bare.Disp.Get(), 9, {contour});
    // A surface is no contour.
    EXPECT_EQ(FailureOf(bare.Disp.Get(), 9, DISPATCH_METHOD, {bare.Disp}),
              "Ошибка получения внутреннего объекта (GetImplObject)");
    EXPECT_EQ(&GetImplObjectAs<TKorvoPaintSurface>(bare.Disp.Get()), bare.Surface);
}

TEST_F(PaintSurfacesTest, ToolsComeFromTheirMakerOnce) {
    TSurfaceRig rig(0.001);
    // Depends on no maker being set when the test begins.
    EXPECT_EQ(FailureOf(rig.Disp.Get(), 6, DISPATCH_PROPERTYGET), "Not implemented");
    int made = 0;
    // The maker is set through a free function, not on the surface, and captures this test's
    // locals by reference, so it must be removed before they go out of scope.
    SetPaintSurfaceToolMaker([&](TKorvoPaintSurface& surface, TPaintSurfaceTool tool) {
        ++made;
        EXPECT_EQ(&surface, rig.Surface);
        // A contour serves as the tool, since the surface only needs some object to hand out; its
        // vertex carries the tool's number.
        const ComPtr<IDispatch> contour = NewContourWith({{{double(tool), 0}}}, false);
        return ComPtr<TAutoIntfRefObject>(dynamic_cast<TAutoIntfRefObject*>(contour.Get()));
    });
    // The returned references are dropped at once, so a count of 3 after six reads shows that the
    // surface itself keeps each tool, unlike the projection object.
    for (const DISPID id : {6, 7, 8, 6, 7, 8})
        EXPECT_NE(GetId(rig.Disp.Get(), id).AsDispatch(), nullptr);
    EXPECT_EQ(made, 3);
    EXPECT_EQ(GetId(rig.Disp.Get(), 6).AsDispatch(), GetId(rig.Disp.Get(), 6).AsDispatch());
    EXPECT_EQ(rig.Surface->Pen().Color, InitPenInfo().Color);
    EXPECT_EQ(rig.Surface->Font().Name, "Arial");
    SetPaintSurfaceToolMaker(nullptr);
}

TEST_F(PaintSurfacesTest, UpdateScaleAndChildrenAfterTheSurfaceWent) {
    // Declared outside the block so that both children outlive the surface and its device.
    ComPtr<IDispatch> nav, projection;
    {
        TSurfaceRig rig(0.001);
        nav = rig.Navigator();
        projection = rig.Projection();
        CallId(nav.Get(), 3, {0.0, 0.0, 0.5});
        // Navigating changes the device only; the scale in the paint parameters stays at 0.001
        // until UpdateScale takes it over.
        EXPECT_EQ(rig.Surface->Params().Scale, 0.001);
        rig.Surface->UpdateScale();
        EXPECT_DOUBLE_EQ(rig.Surface->Params().Scale, 0.5);
    }
    // The device is gone with the rig: the children refuse.
    EXPECT_EQ(FailureOf(nav.Get(), 102, DISPATCH_PROPERTYGET), "Объект не действителен");
    EXPECT_EQ(FailureOf(projection.Get(), 11, DISPATCH_PROPERTYGET), "Объект не действителен");
}

// Each in a child process of its own, so that nothing added the drawing types
// first: objects made before (or without) the program's start-up find their
// interfaces in the library.
TEST(DrawingTypesRegistrationTest, ObjectsMadeBeforeTheStartUpFindTheirTypes) {
    struct Case {
        const char* what;
        bool (*make)();
    };
    const Case cases[] = {
        {"a paint surface with its projection and navigator",
         [] {
             // Painting is not needed here, so the surface gets no canvas.
             TSurfaceRig rig(0.001, false);
             return rig.Projection() != nullptr && rig.Navigator() != nullptr;
         }},
        {"a contour with its part",
         [] {
             const ComPtr<IDispatch> contour = NewContourWith({Square(0, 0, 1)}, true);
             const Variant part = GetId(contour.Get(), 0, {int32_t(0)});
             // A square has four vertices; reading the count goes through the part's own interface
             // as well as the contour's.
             return GetId(Disp(part), 1).AsInteger() == 4;
         }},
    };
    // In this style the child starts the program afresh and runs just this test, so types added by
    // earlier tests in the parent are not there. The fast style forks and would inherit them.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    for (const Case& c : cases)
        EXPECT_EXIT(
            {
                const test::TempDir config;
                const test::ScopedEnv registry("XDG_CONFIG_HOME", config.Path().string());
                try {
                    // Separate exit codes tell the outcomes apart: 0 for success, 3 for a missing
                    // object or wrong count, 2 for an exception.
                    std::exit(c.make() ? 0 : 3);
                } catch (const std::exception& error) {
                    // The child's error output is shown when the expectation fails, so the
                    // exception's text reaches the test report.
                    std::fprintf(stderr, "%s\n", error.what());
                    std::exit(2);
                }
            },
            testing::ExitedWithCode(0), "")
            << c.what;
}

} // namespace
} // namespace korvo

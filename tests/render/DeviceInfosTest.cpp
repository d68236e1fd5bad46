// Device information: scales and paper bounds of a window, conversions and
// their limits, notifications, arcs, the projection stack, scroll reuse,
// transforms of figures, the resolution helpers and the paint parameters.
#include <gtest/gtest.h>

#include <QImage>

#include <cmath>
#include <numbers>

#include "gdi/GdiTestImage.h"
#include "platform/Exceptions.h"
#include "render/DeviceInfos.h"

namespace korvo {
namespace {

using ContoursAndComplex::TContour;
using Geomet::TDPoint;
using Geomet::TDRect;
using test::TGdiTestImage;

// Pins down the numbers behind drawing: how a resolution, a window rectangle, an origin and a
// projection become conversions between world, paper and device coordinates. World points go
// through the projection to paper metres, and from there by scale and origin to pixels, with Y
// turned over. The later tests build on that: the transforms of two views are compared to find
// what a scroll can reuse, figures pass through a TTransform, and paint parameters work out pen
// and font sizes. Many expected values rest on 96 dpi, about 3779.53 pixels to the metre.
constexpr double kInfoPixelsPerMetre = 96 / 0.0254;

// A 1000 x 800 window at 96 dpi.
void SetWindowDevice(TDeviceInfo& info) { info.SetDevice(TPoint{96, 96}, TRect{0, 0, 1000, 800}); }

ComPtr<TMatrixProjection> NewInfoProjection() { return ComPtr<TMatrixProjection>(new TMatrixProjection()); }

// The scales are invalid until a device is set. Paper bounds are the window in metres, 1000 /
// 3779.53 = 0.264583 by 800 / 3779.53 = 0.211667, and Y runs from -0.211667 to 0 because device Y
// points down and paper Y up.
TEST(DeviceInfoTest, WindowScalesBoundsAndCorners) {
    TDeviceInfo info;
    EXPECT_FALSE(info.HasValidScale());
    SetWindowDevice(info);
    EXPECT_NEAR(info.ScaleX(), 3779.527559, 1e-5);
    EXPECT_NEAR(info.ScaleY(), -3779.527559, 1e-5);
    EXPECT_EQ(info.ZoomX(), 1);
    EXPECT_EQ(info.ZoomY(), 1);
    const TDRect& paper = info.PaperBounds();
    EXPECT_NEAR(paper.X1, 0, 1e-12);
    EXPECT_NEAR(paper.Y1, -0.211667, 1e-6);
    EXPECT_NEAR(paper.X2, 0.264583, 1e-6);
    EXPECT_NEAR(paper.Y2, 0, 1e-12);
    EXPECT_EQ(info.PaperToDevice(TDPoint{0, 0}), (TPoint{0, 0}));
    EXPECT_EQ(info.PaperToDevice(TDPoint{0.264583, -0.211667}), (TPoint{1000, 800}));
    EXPECT_EQ(info.PaperToDevice(info.DeviceToPaper(TPoint{123, 456})), (TPoint{123, 456}));
    // A point 10^12 metres away is held inside the 32-bit range.
    EXPECT_EQ(info.PaperToDevice(TDPoint{1e12, -1e12}), (TPoint{2147483547, 2147483547}));
    EXPECT_EQ(info.PaperToDevice(TDPoint{-1e12, 1e12}), (TPoint{-2147483547, -2147483547}));
    EXPECT_EQ(info.PaperToDeviceD(TDPoint{1e12, 0}).X, 2147483547.0);
    // The extended bounds reach 8000 pixels beyond the paper.
    EXPECT_NEAR(info.ExtendedBounds().X2 - paper.X2, 8000 / kInfoPixelsPerMetre, 1e-12);
}

TEST(DeviceInfoTest, ConversionsRoundHalvesToEvenAndKeepLengthsSquare) {
    TDeviceInfo info;
    SetWindowDevice(info);
    EXPECT_EQ(info.PaperToDevice(TDPoint{2.5 / kInfoPixelsPerMetre, 0}).X, 2);
    EXPECT_EQ(info.PaperToDevice(TDPoint{3.5 / kInfoPixelsPerMetre, 0}).X, 4);
    EXPECT_EQ(info.PaperToDeviceLength(0.0254), 96);
    EXPECT_NEAR(info.DeviceToPaperLength(96), 0.0254, 1e-15);
    EXPECT_EQ(info.PaperToDeviceLength(1e12), 2147483647);
    // Unequal resolutions: lengths go by the geometric mean.
    info.SetDevice(TPoint{100, 400}, TRect{0, 0, 10, 10});
    // sqrt(100 * 400) = 200 pixels to the inch, so 200 pixels make 0.0254 m. The world forms put
    // the scale 0.1 in between: 0.254 * 0.1 is again 0.0254.
    EXPECT_NEAR(info.DeviceToPaperLength(200), 0.0254, 1e-15);
    EXPECT_EQ(info.WorldLengthToDevice(0.254, 0.1), 200);
    EXPECT_NEAR(info.DeviceToWorldLength(200, 0.1), 0.254, 1e-15);
}

TEST(DeviceInfoTest, DeviceToPaperBeyondThirtyTwoBitsRaisesOverflow) {
    TDeviceInfo info;
    // The rectangle's left edge is subtracted first, so -10 adds 10: 2147483647 then passes the
    // 32-bit limit and raises, while 2147483637 lands exactly on it.
    info.SetDevice(TPoint{96, 96}, TRect{-10, 0, 1000, 800});
    EXPECT_THROW(info.DeviceToPaper(TPoint{2147483647, 0}), EIntOverflow);
    EXPECT_NO_THROW(info.DeviceToPaper(TPoint{2147483637, 0}));
}

TEST(DeviceInfoTest, OnlyDeviceOriginAndEndUpdateNotify) {
    TDeviceInfo info;
    int calls = 0;
    TDeviceInfoNotifyClient client([&calls](TDeviceInfo&, uint8_t kind) {
        EXPECT_EQ(kind, 0);
        ++calls;
    });
    info.NotifyList().AddClient(&client);
    // The cases run in order on one info, and each starts from what the one before left: same
    // device and same origin count 0 just because the value is already set. The zero resolution
    // comes last, as it leaves the scales invalid.
    const struct {
        const char* Name;
        void (*Change)(TDeviceInfo&);
        int Calls;
    } cases[] = {
        {"first device", [](TDeviceInfo& i) { SetWindowDevice(i); }, 1},
        {"same device", [](TDeviceInfo& i) { SetWindowDevice(i); }, 0},
        {"new rectangle", [](TDeviceInfo& i) { i.SetDeviceRect(TRect{0, 0, 500, 400}); }, 1},
        {"clip rectangle", [](TDeviceInfo& i) { i.SetClipRect(TRect{0, 0, 50, 40}); }, 0},
        {"projection", [](TDeviceInfo& i) { i.SetProjection(NewInfoProjection().Get()); }, 0},
        {"origin", [](TDeviceInfo& i) { i.SetOrigin(TDPoint{1, 2}); }, 1},
        {"same origin", [](TDeviceInfo& i) { i.SetOrigin(TDPoint{1, 2}); }, 0},
        {"bracket",
         [](TDeviceInfo& i) {
             // Changes inside the bracket are held back and reported once by EndUpdate; a bracket
             // without a change reports nothing.
             i.BeginUpdate();
             i.SetOrigin(TDPoint{3, 4});
             i.SetOrigin(TDPoint{5, 6});
             i.EndUpdate();
         },
         1},
        {"empty bracket",
         [](TDeviceInfo& i) {
             i.BeginUpdate();
             i.EndUpdate();
         },
         0},
        // Notified, but no client is called without valid scales.
        {"zero resolution", [](TDeviceInfo& i) { i.SetDevice(TPoint{0, 0}, TRect{0, 0, 10, 10}); }, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        calls = 0;
        c.Change(info);
        EXPECT_EQ(calls, c.Calls);
    }
}

TEST(DeviceInfoTest, OriginShiftsPaperBoundsAndClipFollows) {
    TDeviceInfo info;
    SetWindowDevice(info);
    info.SetClipRect(TRect{0, 0, 1000, 800});
    // The origin is the paper point at the window's lower left corner, so (10, 20) maps to (0,
    // 800). The clip was set earlier and its bounds must move along.
    info.SetOrigin(TDPoint{10, 20});
    EXPECT_EQ(info.GetOrigin(), (TDPoint{10, 20}));
    EXPECT_NEAR(info.PaperBounds().X2, 10.264583, 1e-6);
    EXPECT_EQ(info.PaperToDevice(TDPoint{10, 20}), (TPoint{0, 800}));
    const double pixel = 1 / kInfoPixelsPerMetre;
    EXPECT_NEAR(info.ClipBounds().X1, 10 - pixel, 1e-12);
    EXPECT_NEAR(info.ClipBounds().Y2, info.PaperBounds().Y2 + pixel, 1e-12);
}

TEST(DeviceInfoTest, AssignClonesTheProjectionAndCopiesGeometry) {
    TDeviceInfo source;
    SetWindowDevice(source);
    source.SetOrigin(TDPoint{1, 1});
    auto projection = NewInfoProjection();
    projection->Scale(2, 2);
    source.SetProjection(projection.Get());
    TDeviceInfo copy;
    int calls = 0;
    TDeviceInfoNotifyClient client([&calls](TDeviceInfo&, uint8_t) { ++calls; });
    copy.NotifyList().AddClient(&client);
    // Assign clones the projection, so later changes to one information cannot reach the other
    // through it. It calls none of the target's clients even though the target's geometry changes.
    copy.Assign(source);
    EXPECT_EQ(calls, 0);
    EXPECT_NE(&copy.Projection(), &source.Projection());
    EXPECT_EQ(copy.Projection().GetScale(), 2);
    EXPECT_EQ(copy.PaperBounds(), source.PaperBounds());
    EXPECT_EQ(copy.ScaleY(), source.ScaleY());
    // World (0.6, 0.5) doubles to paper (1.2, 1), which from the origin (1, 1) is pixel (756, 800)
    // in both.
    EXPECT_EQ(copy.WorldToDevice(TDPoint{0.6, 0.5}), source.WorldToDevice(TDPoint{0.6, 0.5}));
}

// The count is the angle over arccos(1 - 0.5 / r), with r in pixels, cut to a whole number plus 1,
// and it is capped at 1024. A radius below half a pixel gives a single chord.
TEST(DeviceInfoTest, ArcSegmentCounts) {
    TDeviceInfo info;
    SetWindowDevice(info);
    const double halfPixel = 0.5 / kInfoPixelsPerMetre;
    EXPECT_EQ(info.ArcSegmentCount(0, std::numbers::pi), 1);
    EXPECT_EQ(info.ArcSegmentCount(halfPixel * 0.9, std::numbers::pi), 1);
    // Just above half a pixel: c = 1 - 1 / 1.1, Trunc(pi / arccos(c)) + 1.
    EXPECT_EQ(info.ArcSegmentCount(halfPixel * 1.1, std::numbers::pi), 3);
    // Here r is 3779.53 pixels: the arccos is about 0.016266 and pi over it 193.1, so 193 + 1 =
    // 194. At 1000 m the full circle would ask for about 12,200 chords and is capped.
    EXPECT_EQ(info.ArcSegmentCount(1, std::numbers::pi), 194);
    EXPECT_EQ(info.ArcSegmentCount(1000, 2 * std::numbers::pi), 1024);
    EXPECT_EQ(info.ArcSegmentCount(1e9, 2 * std::numbers::pi), 1024);
}

// PushProjection puts the current projection and the new one into a group and returns the one that
// was there. Popping down to one member must put that very object back rather than leave a group
// of one, so the test compares addresses.
TEST(DeviceInfoTest, PushThenPopRestoresTheVeryProjection) {
    TDeviceInfo info;
    SetWindowDevice(info);
    TProjection* const original = &info.Projection();
    auto pushed = NewInfoProjection();
    pushed->Translate(5, 0);
    const ComPtr<TProjection> previous = info.PushProjection(pushed.Get());
    EXPECT_EQ(previous.Get(), original);
    // World points go through the pushed projection first.
    EXPECT_EQ(info.Projection().Forward(TDPoint{1, 1}), (TDPoint{6, 1}));
    EXPECT_NE(dynamic_cast<TGroupProjection*>(&info.Projection()), nullptr);
    info.PopProjection(pushed.Get());
    EXPECT_EQ(&info.Projection(), original);
    // Popping from a projection that is no group changes nothing.
    info.PopProjection(original);
    EXPECT_EQ(&info.Projection(), original);
}

// Taking out the only member leaves an empty group, which info replaces by a new identity matrix.
// The removed member must not be reused for that, as the caller still holds it.
TEST(DeviceInfoTest, GroupLeftEmptyBecomesAFreshIdentity) {
    TDeviceInfo info;
    auto group = ComPtr<TGroupProjection>(new TGroupProjection());
    auto member = NewInfoProjection();
    group->Members().Add(member.Get());
    info.SetProjection(group.Get());
    info.PopProjection(member.Get());
    ASSERT_NE(dynamic_cast<TMatrixProjection*>(&info.Projection()), nullptr);
    EXPECT_NE(&info.Projection(), static_cast<TProjection*>(member.Get()));
    EXPECT_EQ(info.Projection().Forward(TDPoint{3, 4}), (TDPoint{3, 4}));
}

TEST(DeviceInfoTest, MirroredProjections) {
    TDeviceInfo info;
    EXPECT_FALSE(info.IsProjectionMirrored());
    auto flipped = NewInfoProjection();
    flipped->Flip(false, true);
    info.SetProjection(flipped.Get());
    EXPECT_TRUE(info.IsProjectionMirrored());
    // A translation turns nothing over, however far it goes.
    auto moved = NewInfoProjection();
    moved->Translate(-5, -5);
    info.SetProjection(moved.Get());
    EXPECT_FALSE(info.IsProjectionMirrored());
}

// ---- Scroll reuse

TDeviceTransform InfoScrollView(double originX, double originY, double zoom = 1) {
    // A growing originX moves the picture left and a growing originY moves it down, because the
    // origin is the paper point at the lower left corner.
    TDeviceInfo info;
    SetWindowDevice(info);
    auto projection = NewInfoProjection();
    projection->Scale(zoom, zoom);
    info.SetProjection(projection.Get());
    info.SetOrigin(TDPoint{originX, originY});
    return MakeDeviceTransform(info);
}

TEST(DeviceTransformTest, PannedViewReusesTheMovedPart) {
    const double pixel = 1 / kInfoPixelsPerMetre;
    const TDeviceTransform oldView = InfoScrollView(0, 0);
    // Every world point 30 pixels further right and 20 pixels higher.
    const TDeviceTransform newView = InfoScrollView(-30 * pixel, -20 * pixel);
    TRect source;
    TPoint dest;
    TRectDynArray dirty;
    // The part to keep is x 0 to 970, y 20 to 800 of the old picture, moved to (30, 0). That
    // leaves the bottom 20 rows and the left 30 columns to repaint; the left strip stops at 780,
    // so the two do not overlap.
    ComputeScrollReuse(newView, oldView, source, dest, dirty);
    EXPECT_EQ(source, (TRect{0, 20, 970, 800}));
    EXPECT_EQ(dest, (TPoint{30, 0}));
    EXPECT_EQ(dirty, (TRectDynArray{TRect{0, 780, 1000, 800}, TRect{0, 0, 30, 780}}));
}

TEST(DeviceTransformTest, UnmovedAndRescaledViews) {
    const TDeviceTransform view = InfoScrollView(0, 0);
    TRect source{1, 1, 1, 1};
    TPoint dest{1, 1};
    TRectDynArray dirty;
    ComputeScrollReuse(view, view, source, dest, dirty);
    EXPECT_EQ(source, TRect{});
    EXPECT_EQ(dest, TPoint{});
    EXPECT_TRUE(dirty.empty());

    // At another zoom no pixels can be moved, so the whole window is dirty. An origin 1 m away,
    // tried next, shifts the picture by about 3,780 pixels, more than its width of 1000, with the
    // same result.
    ComputeScrollReuse(InfoScrollView(0, 0, 2), view, source, dest, dirty);
    EXPECT_EQ(source, TRect{});
    EXPECT_EQ(dest, TPoint{});
    EXPECT_EQ(dirty, (TRectDynArray{TRect{0, 0, 1000, 800}}));
    // A view with nothing in common repaints everything too.
    ComputeScrollReuse(InfoScrollView(1, 0), view, source, dest, dirty);
    EXPECT_EQ(dirty, (TRectDynArray{TRect{0, 0, 1000, 800}}));
}

TEST(DeviceTransformTest, MatrixOfTheViewAndItsLimits) {
    TDeviceInfo info;
    SetWindowDevice(info);
    auto projection = NewInfoProjection();
    projection->Rotate(0.3);
    info.SetProjection(projection.Get());
    const TDeviceTransform t = MakeDeviceTransform(info);
    EXPECT_EQ(t.Rect, (TRect{0, 0, 1000, 800}));
    const TDPoint world{0.1, -0.05};
    const TDPoint device = t.Matrix.Apply(world);
    EXPECT_EQ((TPoint{int32_t(std::lround(device.X)), int32_t(std::lround(device.Y))}), info.WorldToDevice(world));
    EXPECT_TRUE(SameDeviceTransform(t, InfoScrollView(0, 0) /* other rotation */) == false);
    EXPECT_TRUE(SameDeviceTransform(t, t));

    info.SetProjection(ComPtr<TGroupProjection>(new TGroupProjection()).Get());
    // A group has no matrix of its own to combine with the device scale, so it raises, even when
    // empty.
    EXPECT_THROW(MakeDeviceTransform(info), EInvalidCast);
}

// ---- Transforms of figures

class THalvingInfoTransform : public TTransform {
public:
    THalvingInfoTransform() : TTransform(0.002) {}
    TDPoint TransformPoint(const TDPoint& p) const override { return {p.X / 2, p.Y / 2}; }
    double TransformLength(double length) const override { return length / 2; }
};

class TRaisingInfoTransform : public TTransform {
public:
    TRaisingInfoTransform() : TTransform(1) {}
    TDPoint TransformPoint(const TDPoint&) const override { throw EInvalidOp("no"); }
};

TEST(TransformTest, BaseIsTheIdentityAndBoundsFollowTheContour) {
    const TTransform identity(0.5);
    EXPECT_EQ(identity.TransformPoint(TDPoint{1, 2}), (TDPoint{1, 2}));
    EXPECT_EQ(identity.TransformLength(3), 3);
    TPenInfo pen = InitPenInfo();
    identity.AdjustPen(pen);
    EXPECT_EQ(pen.ForZoomScale, 0.5);

    const THalvingInfoTransform halving;
    TContour contour;
    contour.MoveTo(TDPoint{0, 0});
    contour.ArcTo(TDPoint{4, 0}, 1);
    halving.TransformContour(contour);
    EXPECT_EQ(contour.GetCommandPoint(1), (TDPoint{2, 0}));
    // Convexity depends on the arc's angle alone, so halving the points leaves it at 1.
    EXPECT_EQ(contour.GetCommand(1).Convexity, 1);
    EXPECT_EQ(halving.TransformBounds(TDRect{2, 4, 6, 8}), (TDRect{1, 2, 3, 4}));

    const int32_t lent = ContoursAndComplex::ContourCache().LentCount();
    // TransformBounds works through a contour borrowed from the cache, so the raise happens while
    // that contour is on loan.
    EXPECT_THROW(TRaisingInfoTransform().TransformBounds(TDRect{0, 0, 1, 1}), EInvalidOp);
    EXPECT_EQ(ContoursAndComplex::ContourCache().LentCount(), lent);
}

// ---- Resolution helpers

TEST(ResolutionTest, HelpersAndClampedRounding) {
    TGdiTestImage image(960, 480, RGB(255, 255, 255), TDeviceKind::Display, 120);
    TCanvas canvas(image.DC);
    EXPECT_EQ(GetCanvasLogicalResolution(&canvas), (TPoint{120, 120}));
    EXPECT_EQ(GetDCLogicalResolution(image.DC), (TPoint{120, 120}));
    EXPECT_THROW(GetCanvasLogicalResolution(nullptr), EAssertionFailed);
    EXPECT_THROW(GetCanvasPhysicalResolution(nullptr), EAssertionFailed);
    const TPoint physical = GetCanvasPhysicalResolution(&canvas);
    EXPECT_NEAR(physical.X, 120, 1);
    EXPECT_NEAR(physical.Y, 120, 1);
    EXPECT_EQ(ResolveResolution(image.DC, TPoint{300, 200}), (TPoint{300, 200}));
    // Each axis is settled by itself: a positive value stands, -1 takes the logical resolution and
    // 0 the physical one.
    EXPECT_EQ(ResolveResolution(image.DC, TPoint{-1, 72}), (TPoint{120, 72}));
    EXPECT_EQ(ResolveResolution(image.DC, TPoint{0, -1}), (TPoint{physical.X, 120}));
    EXPECT_EQ(ResolveResolution(0, TPoint{-1, -1}), (TPoint{96, 96}));
    EXPECT_EQ(GetDCPhysicalResolution(0), (TPoint{96, 96}));

    EXPECT_DOUBLE_EQ(PixelsToMetres(96, 96), 0.0254);
    EXPECT_EQ(MetresToPixels(96, 0.0254), 96);
    EXPECT_EQ(CeilToIntClamped(1.2), 2);
    // An excess of 1e-16 is not rounded up, so noise of that size does not cost a pixel. The lower
    // limit is -2147483647, the mirror of the upper one, and not the lowest 32-bit value.
    EXPECT_EQ(CeilToIntClamped(1e-16), 0);
    EXPECT_EQ(CeilToIntClamped(-3e9), -2147483647);
    EXPECT_EQ(RoundToIntClamped(2.5), 2);
    EXPECT_EQ(RoundToIntClamped(-2.5), -2);
    EXPECT_EQ(RoundToIntClamped(3e9), 2147483647);
    EXPECT_EQ(RoundToIntClamped(std::nan("")), 0);
}

TEST(ResolutionTest, WorldTransformFromMatrix) {
    TGdiTestImage image(10, 10);
    // GDI refuses a world transform unless the DC is in advanced graphics mode.
    SetGraphicsMode(image.DC, GM_ADVANCED);
    Geomet::TAffineTransform transform;
    transform.Scale(2, 3);
    transform.Translate(4, 5);
    transform.Shear(0.5, 0.25);
    ASSERT_TRUE(SetWorldTransformFromMatrix(image.DC, transform));
    XFORM xform;
    GetWorldTransform(image.DC, xform);
    const Geomet::TAffineMatrix m = transform.GetMatrix();
    EXPECT_FLOAT_EQ(xform.eM11, float(m.A));
    // XFORM has x' = eM11 x + eM21 y + eDx, so B, the share of y in x', goes to eM21 and C to
    // eM12. Its fields are floats, hence the casts.
    EXPECT_FLOAT_EQ(xform.eM21, float(m.B));
    EXPECT_FLOAT_EQ(xform.eM12, float(m.C));
    EXPECT_FLOAT_EQ(xform.eM22, float(m.D));
    EXPECT_FLOAT_EQ(xform.eDx, float(m.Tx));
    EXPECT_FLOAT_EQ(xform.eDy, float(m.Ty));
}

// ---- Paint parameters

TEST(PaintParamsTest, InitVisibilityAndPaintedCallback) {
    TDeviceInfo info;
    SetWindowDevice(info);
    TPaintParams params;
    params.Aborted = true;
    InitPaintParams(nullptr, info, TPaintOptions{}, params);
    EXPECT_EQ(params.Scale, 1);
    EXPECT_FALSE(params.Aborted);
    EXPECT_EQ(params.DeviceInfo, &info);
    EXPECT_TRUE(PaintParamsIsVisible(params, nullptr, 0, 0));
    params.Scale = 0.0005;
    EXPECT_TRUE(PaintParamsIsVisible(params, nullptr, 0, 0));
    EXPECT_FALSE(PaintParamsScaleInRange(params, 0.0001, 0));

    PaintParamsNotifyPainted(params, nullptr);
    EXPECT_FALSE(params.Aborted);
    TObject rejected;
    params.Options.ObjectFilter = [&rejected](TObject* obj) { return obj != &rejected; };
    // The callback gets the flag by reference, which is how a client asks for an abort; without a
    // callback the notification changes nothing.
    params.Options.OnPainted = [](TObject*, bool& aborted) { aborted = true; };
    EXPECT_FALSE(PaintParamsIsVisible(params, &rejected, 0, 0));
    EXPECT_TRUE(PaintParamsIsVisible(params, nullptr, 0, 0));
    PaintParamsNotifyPainted(params, nullptr);
    EXPECT_TRUE(params.Aborted);

    // 0.0254 / 0.0005 is 50.8 world units, which the scale of 0.0005 turns into 0.0254 m or 96
    // pixels.
    EXPECT_EQ(PaintParamsWorldLengthToDevice(params, 0.0254 / 0.0005), 96);
    EXPECT_NEAR(PaintParamsDeviceToWorldLength(params, 96), 0.0254 / 0.0005, 1e-9);
    EXPECT_EQ(GetGrabHandleSize(), 7);
}

TEST(PaintParamsTest, PenAndFontAdjustments) {
    TDeviceInfo info;
    SetWindowDevice(info);
    auto projection = NewInfoProjection();
    projection->Scale(0.001, 0.001);
    info.SetProjection(projection.Get());
    TPaintParams params;
    const THalvingInfoTransform halving;
    const TPenInfo pen = MakePenInfo(kPenStyleSolid, clBlack, kPenModeCopy, 0.8, 0.5);
    const TFontInfo font = MakeFontInfo("Arial", 0, clBlack, 10, 0.5, 0, 204);

    InitPaintParamsWithScale(nullptr, info, TPaintOptions{}, 0.002, params);
    TPenInfo adjusted = PaintParamsAdjustPen(params, pen);
    // 1.0 is the pen's 0.5 times 0.002 / 0.001, the scale given here over that of the projection.
    // The font keeps its 0.5.
    EXPECT_EQ(adjusted.ForZoomScale, 1.0);
    EXPECT_EQ(adjusted.Width, 0.8);
    EXPECT_TRUE(SameFontInfo(PaintParamsAdjustFont(params, font), font));

    // The field takes a pointer to a non-const transform, hence the cast. With it set, the pen's
    // width goes from 0.8 to 0.4, the font's size from 10 to 5, and both take over the transform's
    // 0.002.
    params.Options.Transform = const_cast<THalvingInfoTransform*>(&halving);
    adjusted = PaintParamsAdjustPen(params, pen);
    EXPECT_EQ(adjusted.ForZoomScale, 0.002);
    EXPECT_EQ(adjusted.Width, 0.4);
    const TFontInfo halvedFont = PaintParamsAdjustFont(params, font);
    EXPECT_EQ(halvedFont.Size, 5);
    EXPECT_EQ(halvedFont.ForZoomScale, 0.002);

    params.Scale = 0.004;
    params.Options.DeviceScaleSizes = 1;
    // With DeviceScaleSizes set the width stays 0.8 although the transform is still in place. The
    // pen's 0.001 times 0.004 / 0.001 gives 0.004.
    adjusted = PaintParamsAdjustPen(params, MakePenInfo(kPenStyleSolid, clBlack, kPenModeCopy, 0.8, 0.001));
    EXPECT_NEAR(adjusted.ForZoomScale, 0.004, 1e-15);
    EXPECT_EQ(adjusted.Width, 0.8);
    // A fixed size follows the device scale: Scale squared over it.
    adjusted = PaintParamsAdjustPen(params, MakePenInfo(kPenStyleSolid, clBlack, kPenModeCopy, 0.8, 0));
    // 0.004 * 0.004 / 0.001 = 0.016; a ForZoomScale of 0 marks the fixed size.
    EXPECT_NEAR(adjusted.ForZoomScale, 0.016, 1e-15);

    params.Options.IgnoreZoomScale = 1;
    EXPECT_EQ(PaintParamsAdjustPen(params, pen).ForZoomScale, 1.0);
    EXPECT_EQ(PaintParamsAdjustFont(params, font).ForZoomScale, 1.0);

    params.Options = TPaintOptions{};
    struct TGrowingTransform : TTransform {
        TGrowingTransform() : TTransform(1) {}
        double TransformLength(double length) const override { return length * 10000; }
    } growing;
    params.Options.Transform = &growing;
    // The size would become 10 * 10000 = 100000, which is out of range for a font and raises
    // instead of being cut down.
    EXPECT_THROW(PaintParamsAdjustFont(params, font), ERangeError);
}

} // namespace
} // namespace korvo

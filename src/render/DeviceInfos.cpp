// The device information's state (device, clip, origin, projection, update
// bracket, notifications), its point, length and rectangle conversions, the
// base transform of figures, the resolution helpers and the device transforms
// behind scroll reuse.
#include "render/DeviceInfos.h"

#include <QImage>

#include <algorithm>
#include <cmath>

#include "platform/Exceptions.h"
#include "platform/RunTimeErrors.h"

namespace korvo {

using ContoursAndComplex::TContour;
using Geomet::TAffineMatrix;
using Geomet::TDPoint;
using Geomet::TDRect;

namespace {

constexpr double kDeviceMetresPerInch = 0.0254;
// ExtendedBounds reach this many pixels beyond the device rectangle.
constexpr int32_t kDeviceExtendedPixels = 8000;

// Held within the device limit, NaN as 0.
double ClampDeviceCoordinate(double v) {
    // Tested first because every comparison with NaN is false, so std::clamp would hand it on.
    if (std::isnan(v)) return 0;
    return std::clamp(v, -kDeviceCoordinateLimit, kDeviceCoordinateLimit);
}

// The span of a rectangle's four corners mapped by map.
template <class Map> TDRect DeviceInfoCornerBounds(const TDRect& r, Map map) {
    TDRect result;
    const TDPoint first = map(r.MinXMinY());
    // Started from the first mapped corner, so that the origin does not slip into the span. All
    // four corners count because a rotation can make any of them the extreme one.
    result.Init(first.X, first.Y, first.X, first.Y);
    result.IncludePoint(map(r.MinXMaxY()));
    result.IncludePoint(map(r.MaxXMinY()));
    result.IncludePoint(map(r.MaxXMaxY()));
    return result;
}

} // namespace

// ---- Notifications

void TDeviceInfoNotifyClient::Notify(TDeviceInfo& info, uint8_t kind) {
    if (onChange_) onChange_(info, kind);
}

void TDeviceInfoNotifyList::Notify(TDeviceInfo& info, uint8_t kind) {
    NotifyEach<TDeviceInfoNotifyClient>([&](TDeviceInfoNotifyClient& client) { client.Notify(info, kind); });
}

// ---- State

TDeviceInfo::TDeviceInfo() : projection_(new TMatrixProjection()) {}

TDeviceInfo::~TDeviceInfo() = default;

void TDeviceInfo::SetDevice(const TPoint& resolution, const TRect& deviceRect) {
    if (resolution == resolution_ && deviceRect == deviceRect_) return;
    resolution_ = resolution;
    deviceRect_ = deviceRect;
    // Dots per inch become pixels per metre: 96 dpi gives about 3779.5.
    baseScaleX_ = resolution.X / kDeviceMetresPerInch;
    baseScaleY_ = resolution.Y / kDeviceMetresPerInch;
    // Paper Y grows upwards. Where device Y grows downwards, the scale is negative: at 96 dpi with
    // Bottom 960, a point one inch above the origin lands at 960 - 96 = 864.
    if (deviceRect.Top < deviceRect.Bottom) baseScaleY_ = -baseScaleY_;
    scaleX_ = baseScaleX_;
    scaleY_ = baseScaleY_;
    // 1 after every SetDevice; 0 stands for the ratio of two zero scales.
    zoomX_ = baseScaleX_ != 0 ? scaleX_ / baseScaleX_ : 0;
    zoomY_ = baseScaleY_ != 0 ? scaleY_ / baseScaleY_ : 0;
    // Without a valid scale the divisions below have no meaning, so the earlier bounds stay.
    if (HasValidScale()) {
        paperBounds_.Init(deviceRect.Left / scaleX_, deviceRect.Bottom / scaleY_, deviceRect.Right / scaleX_,
                          deviceRect.Top / scaleY_);
        UpdateBounds();
    }
    // Called after the bounds are renewed, so that clients read values that fit the new device.
    Changed();
}

void TDeviceInfo::SetClipRect(const TRect& rect) {
    if (rect == clipRect_) return;
    clipRect_ = rect;
    // Unlike SetDevice and SetOrigin, this renews the bounds without telling the clients;
    // SetProjection does the same.
    UpdateBounds();
}

void TDeviceInfo::SetOrigin(const TDPoint& origin) {
    const TDPoint old = GetOrigin();
    if (origin.X == old.X && origin.Y == old.Y) return;
    // No origin is written besides: shifting paperBounds_ by the difference is what moves it.
    paperBounds_.Offset(origin.X - old.X, origin.Y - old.Y);
    UpdateBounds();
    Changed();
}

void TDeviceInfo::SetProjection(TProjection* projection) {
    if (!projection || projection == projection_.Get()) return;
    projection_ = projection;
    UpdateBounds();
}

ComPtr<TProjection> TDeviceInfo::PushProjection(TProjection* projection) {
    KORVO_ASSERT(projection != nullptr);
    // The old projection stays pinned by previous while the group is built.
    ComPtr<TProjection> previous = projection_;
    ComPtr<TGroupProjection> group(new TGroupProjection());
    // The new projection goes first and the former one second. Each push wraps whatever is
    // installed, so a second push puts the first group inside another.
    group->Members().Add(projection);
    group->Members().Add(previous.Get());
    SetProjection(group.Get());
    return previous;
}

void TDeviceInfo::PopProjection(TProjection* projection) {
    auto* group = dynamic_cast<TGroupProjection*>(projection_.Get());
    if (!group) return;
    // The group stays alive under this reference until the end.
    const ComPtr<TProjection> pinned = projection_;
    // Undoes a push: with P pushed over M the group holds P and M, and removing P leaves M, which
    // is installed in place of the group. An emptied group gives way to a fresh matrix projection,
    // as in the constructor; a group with several members left stays.
    group->Members().Remove(projection);
    if (group->Members().Count() == 0)
        SetProjection(ComPtr<TProjection>(new TMatrixProjection()).Get());
    else if (group->Members().Count() == 1)
        SetProjection(group->Member(0));
}

void TDeviceInfo::Assign(const TDeviceInfo& source) {
    // The projection is cloned rather than shared. The update bracket and the notification list
    // stay those of this object, and its clients are not told of the new state.
    projection_ = source.projection_->Clone();
    resolution_ = source.resolution_;
    baseScaleX_ = source.baseScaleX_;
    baseScaleY_ = source.baseScaleY_;
    scaleX_ = source.scaleX_;
    scaleY_ = source.scaleY_;
    zoomX_ = source.zoomX_;
    zoomY_ = source.zoomY_;
    deviceRect_ = source.deviceRect_;
    clipRect_ = source.clipRect_;
    paperBounds_ = source.paperBounds_;
    clipBounds_ = source.clipBounds_;
    extendedBounds_ = source.extendedBounds_;
}

void TDeviceInfo::BeginUpdate() {
    // The outermost bracket alone resets the flag, so a nested one does not lose a change already
    // noted.
    if (updateCount_++ == 0) changedWhileUpdating_ = false;
}

void TDeviceInfo::EndUpdate() {
    if (updateCount_ <= 0) return;
    // The count is already 0 when Changed runs; otherwise it would just set the flag again.
    // SetDevice and SetOrigin inside one bracket thus lead to a single notification.
    if (--updateCount_ == 0 && changedWhileUpdating_) {
        changedWhileUpdating_ = false;
        Changed();
    }
}

void TDeviceInfo::Changed() {
    if (updateCount_ > 0) {
        changedWhileUpdating_ = true;
        return;
    }
    // Clients are not called while the scales are unusable, so they need not expect that state
    // here.
    if (HasValidScale()) notifyList_.Notify(*this, 0);
}

void TDeviceInfo::UpdateBounds() {
    // The clip is widened by one pixel on each side before it is converted to paper units.
    const TRect clip{CheckedSub(clipRect_.Left, 1), CheckedSub(clipRect_.Top, 1), CheckedAdd(clipRect_.Right, 1),
                     CheckedAdd(clipRect_.Bottom, 1)};
    clipBounds_ = DeviceRectToPaperRect(clip);
    extendedBounds_ = paperBounds_;
    // The margin is fixed in pixels, so its paper size follows the scale: at 96 dpi it is about
    // 2.12 m.
    const double extra = DeviceToPaperLength(kDeviceExtendedPixels);
    extendedBounds_.Inflate(extra, extra);
}

// ---- Conversions

TDPoint TDeviceInfo::PaperToDeviceD(const TDPoint& p) const {
    const TDPoint origin = GetOrigin();
    // The origin lands on the left bottom corner of the device rectangle. The clamp keeps far
    // points within what PaperToDevice can convert to an integer.
    return {ClampDeviceCoordinate((p.X - origin.X) * scaleX_ + deviceRect_.Left),
            ClampDeviceCoordinate((p.Y - origin.Y) * scaleY_ + deviceRect_.Bottom)};
}

TPoint TDeviceInfo::PaperToDevice(const TDPoint& p) const {
    const TDPoint d = PaperToDeviceD(p);
    // Inside the limit the values fit; nearbyint rounds halves to even.
    return {int32_t(std::nearbyint(d.X)), int32_t(std::nearbyint(d.Y))};
}

TDPoint TDeviceInfo::DeviceToPaper(const TPoint& p) const {
    const TDPoint origin = GetOrigin();
    // The inverse of PaperToDeviceD apart from rounding and its limit: the pixel at Left and
    // Bottom gives the origin. Both scales must differ from 0.
    return {CheckedSub(p.X, deviceRect_.Left) / scaleX_ + origin.X,
            CheckedSub(p.Y, deviceRect_.Bottom) / scaleY_ + origin.Y};
}

namespace {

// Pixels per paper metre for lengths: ScaleX on a square grid, else the
// geometric mean of the two.
double DeviceLengthScale(double scaleX, double scaleY) {
    const double y = std::abs(scaleY);
    // Equal scales are returned as they are, which spares them the rounding of the square root.
    // Scales of 400 and 100 give 200.
    return y == scaleX ? scaleX : std::sqrt(scaleX * y);
}

} // namespace

int32_t TDeviceInfo::PaperToDeviceLength(double length) const {
    return RoundGraphicPixels(length * DeviceLengthScale(scaleX_, scaleY_));
}

double TDeviceInfo::DeviceToPaperLength(int32_t pixels) const {
    return pixels / DeviceLengthScale(scaleX_, scaleY_);
}

TRect TDeviceInfo::PaperRectToDeviceRect(const TDRect& r) const {
    const TPoint first = PaperToDevice(r.MinXMinY());
    // Spanned by minimum and maximum because a negative Y scale exchanges top and bottom: the
    // paper corner with the smaller Y has the larger device Y.
    TRect result{first.X, first.Y, first.X, first.Y};
    for (const TDPoint& corner : {r.MinXMaxY(), r.MaxXMinY(), r.MaxXMaxY()}) {
        const TPoint p = PaperToDevice(corner);
        result.Left = std::min(result.Left, p.X);
        result.Top = std::min(result.Top, p.Y);
        result.Right = std::max(result.Right, p.X);
        result.Bottom = std::max(result.Bottom, p.Y);
    }
    return result;
}

TDRect TDeviceInfo::DeviceRectToPaperRect(const TRect& r) const {
    const TDPoint first = DeviceToPaper(TPoint{r.Left, r.Top});
    TDRect result;
    result.Init(first.X, first.Y, first.X, first.Y);
    result.IncludePoint(DeviceToPaper(TPoint{r.Right, r.Top}));
    result.IncludePoint(DeviceToPaper(TPoint{r.Left, r.Bottom}));
    result.IncludePoint(DeviceToPaper(TPoint{r.Right, r.Bottom}));
    return result;
}

bool TDeviceInfo::IsProjectionMirrored() const {
    // The images of the unit vectors, measured from the image of the origin
    // so that a translation does not count.
    const TDPoint o = projection_->Forward(TDPoint{0, 0});
    const TDPoint u = Geomet::DPointSub(projection_->Forward(TDPoint{1, 0}), o);
    const TDPoint v = Geomet::DPointSub(projection_->Forward(TDPoint{0, 1}), o);
    // The sign of the cross product tells the handedness: X turned to -X gives u = (-1, 0), v =
    // (0, 1) and -1, so mirrored. The negated test makes 0 and NaN count as mirrored too.
    return !(u.X * v.Y - v.X * u.Y > 0);
}

// ---- TTransform

namespace {

class TTransformContourUpdate {
public:
    // The destructor ends the bracket also when TransformPoint raises in the middle of the walk.
    explicit TTransformContourUpdate(TContour& contour) : contour_(contour) { contour_.BeginUpdate(); }
    ~TTransformContourUpdate() { contour_.EndUpdate(); }
    TTransformContourUpdate(const TTransformContourUpdate&) = delete;
    TTransformContourUpdate& operator=(const TTransformContourUpdate&) = delete;

private:
    TContour& contour_;
};

} // namespace

void TTransform::TransformContour(TContour& contour) const {
    TTransformContourUpdate update(contour);
    const int32_t count = contour.GetCommandCount();
    // Points are replaced in place and no command is added or removed, so the count taken before
    // the loop holds.
    for (int32_t i = 0; i < count; ++i)
        if (ContoursAndComplex::IsPointCommand(contour.GetCommandKind(i)))
            contour.SetCommandPoint(i, TransformPoint(contour.GetCommandPoint(i)));
}

TDRect TTransform::TransformBounds(const TDRect& rect) const {
    // Given back to the shared cache also when the transform raises.
    struct TBorrowedRectContour {
        ContoursAndComplex::TContourCache& Cache = ContoursAndComplex::ContourCache();
        // Must stay declared after Cache: members are initialised in that order, and the
        // constructor takes the contour from Cache.
        TContour* Contour;
        explicit TBorrowedRectContour(const TDRect& r) : Contour(Cache.AcquireRect(r, true)) {}
        ~TBorrowedRectContour() { Cache.Release(Contour); }
    } borrowed(rect);
    // The virtual call lets a derived transform that reshapes contours determine the bounds. A
    // result without bounds falls back to the rectangle given.
    TransformContour(*borrowed.Contour);
    TDRect bounds;
    return borrowed.Contour->GetBounds(bounds) ? bounds : rect;
}

// ---- Resolution helpers

namespace {

// A device context standing in for the screen's, made for one call: a
// 96-dpi display of 960 x 960 pixels (254 mm square).
class TScreenResolutionDC {
public:
    // The image is declared before the context that draws on it, so it exists first; the
    // destructor deletes the context before the image goes.
    TScreenResolutionDC() : image_(960, 960, QImage::Format_RGB32), dc_(CreateImageDC(image_)) {}
    ~TScreenResolutionDC() { DeleteDC(dc_); }
    TScreenResolutionDC(const TScreenResolutionDC&) = delete;
    TScreenResolutionDC& operator=(const TScreenResolutionDC&) = delete;
    HDC Handle() const { return dc_; }

private:
    QImage image_;
    HDC dc_;
};

TPoint DevicePhysicalResolutionOf(HDC dc) {
    int width = GetDeviceCaps(dc, HORZSIZE), height = GetDeviceCaps(dc, VERTSIZE);
    // A device that reports no size in millimetres would lead to a division by zero, so 380 x 300
    // mm stand in. With 1920 pixels across, that makes 128.34, and with the added half the result
    // is 129.
    if (width == 0) width = 380;
    if (height == 0) height = 300;
    return {int32_t(std::nearbyint(GetDeviceCaps(dc, HORZRES) * 25.4 / width + 0.5)),
            int32_t(std::nearbyint(GetDeviceCaps(dc, VERTRES) * 25.4 / height + 0.5))};
}

TPoint DeviceLogicalResolutionOf(HDC dc) { return {GetDeviceCaps(dc, LOGPIXELSX), GetDeviceCaps(dc, LOGPIXELSY)}; }

template <class Query> TPoint DeviceResolutionOnDCOrScreen(HDC dc, Query query) {
    if (dc != 0) return query(dc);
    const TScreenResolutionDC screen;
    return query(screen.Handle());
}

} // namespace

TPoint GetDCLogicalResolution(HDC dc) { return DeviceLogicalResolutionOf(dc); }

TPoint GetCanvasLogicalResolution(const TCanvas* canvas) {
    KORVO_ASSERT(canvas != nullptr);
    return DeviceLogicalResolutionOf(canvas->Handle());
}

TPoint GetDCPhysicalResolution(HDC dc) { return DeviceResolutionOnDCOrScreen(dc, DevicePhysicalResolutionOf); }

TPoint GetCanvasPhysicalResolution(const TCanvas* canvas) {
    KORVO_ASSERT(canvas != nullptr);
    return DevicePhysicalResolutionOf(canvas->Handle());
}

TPoint ResolveResolution(HDC dc, const TPoint& requested) {
    if (requested.X > 0 && requested.Y > 0) return requested;
    return DeviceResolutionOnDCOrScreen(dc, [&requested](HDC device) {
        const auto axis = [device](int32_t value, int32_t TPoint::*field) {
            // Each axis is settled on its own: 0 asks for the physical resolution, -1 for the
            // logical one, and other values pass as they are. On a device with a logical 96 dpi, a
            // request of (300, -1) gives (300, 96).
            if (value == 0) return DevicePhysicalResolutionOf(device).*field;
            if (value == -1) return DeviceLogicalResolutionOf(device).*field;
            return value;
        };
        return TPoint{axis(requested.X, &TPoint::X), axis(requested.Y, &TPoint::Y)};
    });
}

TPoint ResolveBitmapResolution(TBitmap& bitmap, const TPoint& requested) {
    // Tested here as well, so that an explicit resolution does not touch the bitmap's canvas.
    if (requested.X > 0 && requested.Y > 0) return requested;
    return ResolveResolution(bitmap.Canvas().Handle(), requested);
}

// The cast comes before the division, which would otherwise drop fractions: 48 pixels at 96 dpi
// are 0.0127 m, not 0.
double PixelsToMetres(int32_t pixels, int32_t dpi) { return double(pixels) / dpi * kDeviceMetresPerInch; }

int32_t MetresToPixels(int32_t dpi, double metres) { return RoundToIntClamped(metres / kDeviceMetresPerInch * dpi); }

namespace {

constexpr double kDeviceIntClampLimit = 2147483647.0;

template <class Rounding> int32_t DeviceToIntClamped(double x, Rounding rounding) {
    // Limited before the cast, since converting a double outside the integer's range is undefined.
    // The range is symmetric: the lowest result is -2147483647.
    if (x < -kDeviceIntClampLimit) return -2147483647;
    if (x > kDeviceIntClampLimit) return 2147483647;
    // Written as a negated comparison so that NaN gives 0 too. Tiny values are dropped before
    // rounding; without this, the ceiling of 1e-16 would be 1.
    if (!(std::abs(x) >= 1e-15)) return 0;
    return int32_t(rounding(x));
}

} // namespace

int32_t CeilToIntClamped(double x) {
    return DeviceToIntClamped(x, [](double v) { return std::ceil(v); });
}

int32_t RoundToIntClamped(double x) {
    return DeviceToIntClamped(x, [](double v) { return std::nearbyint(v); });
}

bool SetWorldTransformFromMatrix(HDC dc, const Geomet::TAffineTransform& transform) {
    const TAffineMatrix m = transform.GetMatrix();
    XFORM xform;
    xform.eM11 = float(m.A);
    // XFORM computes x' = eM11 x + eM21 y + eDx, so B, the share of y in x', goes to eM21 and C to
    // eM12.
    xform.eM21 = float(m.B);
    xform.eM12 = float(m.C);
    xform.eM22 = float(m.D);
    xform.eDx = float(m.Tx);
    xform.eDy = float(m.Ty);
    return SetWorldTransform(dc, xform);
}

// ---- Device transforms

TDeviceTransform MakeDeviceTransform(const TDeviceInfo& info) {
    const auto* matrix = dynamic_cast<const TMatrixProjection*>(&info.Projection());
    // The scroll reuse needs one matrix for the whole view, so any other kind of projection is
    // refused.
    if (!matrix) throw EInvalidCast("Invalid class typecast");
    const TDPoint origin = info.GetOrigin();
    TDeviceTransform result;
    result.Rect = info.DeviceRect();
    // After the projection come the steps of PaperToDeviceD, without its limit: the origin to
    // zero, the scaling, then the corner of the device rectangle. Scaling after the last step
    // would scale the pixel offset as well.
    result.Matrix = matrix->ForwardMatrix()
                        .Translated(-origin.X, -origin.Y)
                        .Scaled(info.ScaleX(), info.ScaleY())
                        .Translated(info.DeviceRect().Left, info.DeviceRect().Bottom);
    return result;
}

bool SameDeviceTransform(const TDeviceTransform& a, const TDeviceTransform& b) {
    Geomet::TTransformParams pa, pb;
    // A matrix that cannot be decomposed counts as different, which leads ComputeScrollReuse to a
    // full repaint.
    if (!a.Matrix.Decompose(pa) || !b.Matrix.Decompose(pb)) return false;
    constexpr double kSameEps = 1e-6;
    const auto near = [](double x, double y) { return std::abs(x - y) <= kSameEps; };
    // Translation is left out on purpose of the comparison: views that differ by a shift alone are
    // the ones whose pixels can be reused.
    return near(pa.Shear.X, pb.Shear.X) && near(pa.Shear.Y, pb.Shear.Y) && near(pa.Scale.X, pb.Scale.X) &&
           near(pa.Scale.Y, pb.Scale.Y) && near(pa.Rotation, pb.Rotation);
}

namespace {

// The world rectangle a view shows: the bounds of its device corners taken
// back through the inverse matrix; a zero rectangle without an inverse.
TDRect ScrollReuseWorldRect(const TDeviceTransform& view) {
    TAffineMatrix inverse;
    // The zero rectangle has no extent, so the size test in ComputeScrollReuse ends in a full
    // repaint.
    if (!view.Matrix.Invert(inverse)) return TDRect{};
    const TRect& r = view.Rect;
    return DeviceInfoCornerBounds(TDRect{double(r.Left), double(r.Top), double(r.Right), double(r.Bottom)},
                                  [&inverse](const TDPoint& p) { return inverse.Apply(p); });
}

// A world rectangle in a view's pixels, each coordinate rounded.
TRect ScrollReuseDeviceRect(const TDeviceTransform& view, const TDRect& world) {
    const TDRect d = DeviceInfoCornerBounds(world, [&view](const TDPoint& p) { return view.Matrix.Apply(p); });
    return {RoundToIntClamped(d.X1), RoundToIntClamped(d.Y1), RoundToIntClamped(d.X2), RoundToIntClamped(d.Y2)};
}

void ScrollReuseFullRepaint(const TDeviceTransform& newView, TRect& sourceRect, TPoint& destOrigin,
                            TRectDynArray& dirty) {
    sourceRect = TRect{};
    destOrigin = TPoint{};
    // The whole new view becomes the one dirty rectangle, and the empty source says that there is
    // nothing to copy.
    dirty.assign(1, newView.Rect);
}

} // namespace

void ComputeScrollReuse(const TDeviceTransform& newView, const TDeviceTransform& oldView, TRect& sourceRect,
                        TPoint& destOrigin, TRectDynArray& dirty) {
    dirty.clear();
    if (!SameDeviceTransform(newView, oldView)) return ScrollReuseFullRepaint(newView, sourceRect, destOrigin, dirty);
    // The world area that both views show is the part whose pixels exist already; it is then
    // expressed in the pixels of each view.
    TDRect common = ScrollReuseWorldRect(newView);
    common.Intersect(ScrollReuseWorldRect(oldView));
    constexpr double kScrollEmpty = 1e-6;
    // Views that do not overlap leave an inverted rectangle: nothing to reuse either.
    if (common.Width() <= kScrollEmpty || common.Height() <= kScrollEmpty)
        return ScrollReuseFullRepaint(newView, sourceRect, destOrigin, dirty);
    sourceRect = ScrollReuseDeviceRect(oldView, common);
    const TRect dest = ScrollReuseDeviceRect(newView, common);
    destOrigin = TPoint{dest.Left, dest.Top};
    TRect r;
    // Nothing has moved, so no copy is needed and the old view's pixels stay valid where they are.
    // When a view of 100 x 100 grows to a width of 120, r is the old rectangle and the strip from
    // 100 to 120 is dirty.
    if (destOrigin == TPoint{sourceRect.Left, sourceRect.Top}) {
        sourceRect = TRect{};
        destOrigin = TPoint{};
        r = oldView.Rect;
    } else {
        r = sourceRect;
    }
    const TRect& n = newView.Rect;
    r = TRect{std::clamp(r.Left, n.Left, n.Right), std::clamp(r.Top, n.Top, n.Bottom),
              std::clamp(r.Right, n.Left, n.Right), std::clamp(r.Bottom, n.Top, n.Bottom)};
    // Takes r from its place in the old view to its place in the new one; both differences are 0
    // when nothing moved.
    const int32_t dx = destOrigin.X - sourceRect.Left, dy = destOrigin.Y - sourceRect.Top;
    r = TRect{r.Left + dx, r.Top + dy, r.Right + dx, r.Bottom + dy};
    // Up to four strips surround the reused area. Those above and below take the full width, those
    // beside it just its height, so they do not overlap. In a view of 100 x 100 whose content
    // moves up by 10, the source starts at Y = 10, r becomes (0, 0, 100, 90), and the one strip is
    // (0, 90, 100, 100).
    if (n.Top < r.Top) dirty.push_back(TRect{n.Left, n.Top, n.Right, r.Top});
    if (r.Bottom < n.Bottom) dirty.push_back(TRect{n.Left, r.Bottom, n.Right, n.Bottom});
    if (n.Left < r.Left) dirty.push_back(TRect{n.Left, r.Top, r.Left, r.Bottom});
    if (r.Right < n.Right) dirty.push_back(TRect{r.Right, r.Top, n.Right, r.Bottom});
}

} // namespace korvo

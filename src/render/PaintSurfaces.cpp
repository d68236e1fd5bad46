// Projection objects, navigators and paint surfaces: what their members do
// with the device information, the projection and the paint parameters.
#include "render/PaintSurfaces.h"

#include <numbers>
#include <utility>

#include "base/ApplicationTypeLibs.h"
#include "platform/Exceptions.h"
#include "render/ViewNavigation.h"

namespace korvo {

using Geomet::TDPoint;
using Geomet::TDRect;

namespace {

// The matrix navigators' shared view: set by every construction.
double sharedXAngle = std::numbers::pi / 2;
// One pair of values serves all matrix navigators. Setting one through a navigator rebuilds only
// that navigator's device; another uses the new value from its next Navigate on. The constructor
// with TKeepShared leaves both as they are.
bool sharedYMirror = true;

// A larger zoom scale navigates at 1.
constexpr double kMaxNavigatorZoomScale = 1e9;

// The static lives inside the function, so it exists by the time of its first use, even if a maker
// is set during the start-up of another unit. It stays empty until SetPaintSurfaceToolMaker is
// called.
TPaintSurfaceToolMaker& SurfaceToolMaker() {
    static TPaintSurfaceToolMaker maker;
    return maker;
}

// The program's library with this unit's types, added here too: a program
// may paint before its start-up added them, or have no such start-up.
ComPtr<ITypeLib> SurfaceTypeLib() {
    RegisterPaintSurfaceTypes();
    return GetApplicationTypeLib();
}

// For classes whose interface is fixed at compile time. The projections take their id at run time,
// as one constructor serves two interfaces, and so use SurfaceTypeLib instead.
template <const IID& iid> const TAutoIntfRefObjectInfo& SurfaceDispatchInfo() {
    RegisterPaintSurfaceTypes();
    return ApplicationDispatchInfo<iid>();
}

// The surface has several interface bases; going through IKorvoPaintSurface names one way to
// IUnknown, so its children all receive the same owner pointer.
ComPtr<IUnknown> SurfaceAsOwner(TKorvoPaintSurface& surface) {
    return ComPtr<IUnknown>(static_cast<IKorvoPaintSurface*>(&surface));
}

} // namespace

// ---- TKorvoProjection

TKorvoProjection::TKorvoProjection(const IID& iid, ComPtr<IUnknown> owner, TDeviceInfo* deviceInfo)
    : TChildIntf(SurfaceTypeLib().Get(), iid, std::move(owner)), deviceInfo_(deviceInfo) {}

// The check precedes the use of the pointer because scripts may still hold this object after the
// surface's ReleaseLinks has detached it.
TDeviceInfo& TKorvoProjection::DeviceInfo() {
    CheckValid();
    return *deviceInfo_;
}

bool TKorvoProjection::GetInterface(const IID& iid, void** object) {
    if (iid == IID_IKorvoProjection) {
        *object = static_cast<IKorvoProjection*>(this);
        return true;
    }
    return TChildIntf::GetInterface(iid, object);
}

TKorvoMatrixProjection::TKorvoMatrixProjection(ComPtr<IUnknown> owner, TDeviceInfo* deviceInfo)
    : TKorvoProjection(IID_IKorvoMatrixProjection, std::move(owner), deviceInfo) {}

// The type is tested on each call, since the device's projection can be replaced after this object
// was made, for instance by Navigate. A projection of another class raises EInvalidCast.
TMatrixProjection& TKorvoMatrixProjection::MatrixProjection() {
    auto* const matrix = dynamic_cast<TMatrixProjection*>(&Projection());
    if (!matrix) throw EInvalidCast("Invalid class typecast");
    return *matrix;
}

// Falling through to the base class lets the same object answer IKorvoProjection as well.
bool TKorvoMatrixProjection::GetInterface(const IID& iid, void** object) {
    if (iid == IID_IKorvoMatrixProjection) {
        *object = static_cast<IKorvoMatrixProjection*>(this);
        return true;
    }
    return TKorvoProjection::GetInterface(iid, object);
}

// ---- TSurfaceNavigator

TSurfaceNavigator::TSurfaceNavigator(const TAutoIntfRefObjectInfo& info, ComPtr<IUnknown> owner,
                                     TDeviceInfo* deviceInfo)
    : TChildIntf(info, std::move(owner)), deviceInfo_(deviceInfo) {}

TDeviceInfo& TSurfaceNavigator::DeviceInfo() {
    CheckValid();
    return *deviceInfo_;
}

// Does nothing in the base class. The zoom methods below all end here, so a navigator that does
// not override it computes a target but leaves the view alone.
void TSurfaceNavigator::Navigate(const TDPoint&, double) {}

void TSurfaceNavigator::ZoomToFitPaperRect(const TDRect& rect) {
    const TDeviceInfo& info = DeviceInfo();
    const TProjection& projection = info.Projection();
    // Navigate expects the centre in world coordinates, hence the inverse of the paper centre.
    // Both arguments are computed before the call, which matters because Navigate may replace the
    // projection they are read from.
    Navigate(projection.Inverse(rect.Center()),
             ScaleToFitPaperRect(info.PaperBounds(), rect, projection.GetScale()));
}

void TSurfaceNavigator::ZoomToFitWorldRect(const TDRect& rect) {
    ZoomToFitPaperRect(DeviceInfo().Projection().ForwardRect(rect));
}

// Passes the world area now visible, the inverse of the paper bounds, along with rect and the mode
// to choose the target. The target then goes through ZoomToFitWorldRect and ZoomToFitPaperRect to
// Navigate; the projection changes only in that last step, so the conversions before it all use
// the same one.
void TSurfaceNavigator::FitWorldBounds(const TDRect& rect, int32_t fitMode) {
    const TDeviceInfo& info = DeviceInfo();
    ZoomToFitWorldRect(
        FitWorldBoundsTarget(rect, info.Projection().InverseRect(info.PaperBounds()), fitMode));
}

bool TSurfaceNavigator::GetInterface(const IID& iid, void** object) {
    if (iid == IID_IKorvoNavigator) {
        *object = static_cast<IKorvoNavigator*>(this);
        return true;
    }
    return TChildIntf::GetInterface(iid, object);
}

// ---- TSurfaceMatrixProjectionNavigator

TSurfaceMatrixProjectionNavigator::TSurfaceMatrixProjectionNavigator(ComPtr<IUnknown> owner,
                                                                     TDeviceInfo* deviceInfo)
    : TSurfaceNavigator(SurfaceDispatchInfo<IID_IKorvoMatrixProjectionNavigator>(), std::move(owner),
                        deviceInfo) {
    // Resets the shared view to 90 degrees and mirrored Y for the other navigators too. The device
    // keeps its projection until the next Navigate.
    sharedXAngle = std::numbers::pi / 2;
    sharedYMirror = true;
}

// The tag parameter only selects this overload, for a navigator that must not disturb the shared
// angle and mirroring.
TSurfaceMatrixProjectionNavigator::TSurfaceMatrixProjectionNavigator(ComPtr<IUnknown> owner,
                                                                     TDeviceInfo* deviceInfo, TKeepShared)
    : TSurfaceNavigator(SurfaceDispatchInfo<IID_IKorvoMatrixProjectionNavigator>(), std::move(owner),
                        deviceInfo) {}

TDPoint TSurfaceMatrixProjectionNavigator::CurrentCenter() {
    return ViewCenter(DeviceInfo());
}

double TSurfaceMatrixProjectionNavigator::CurrentZoomScale() {
    return DeviceInfo().Projection().GetScale();
}

// Answers the shared value, which the device's current projection need not have yet if another
// navigator set it.
double TSurfaceMatrixProjectionNavigator::XAngle() {
    return sharedXAngle;
}

bool TSurfaceMatrixProjectionNavigator::YMirror() {
    return sharedYMirror;
}

void TSurfaceMatrixProjectionNavigator::SetXAngle(double angle) {
    if (angle == sharedXAngle) return;
    // Stored before Navigate, which builds the new projection from it. Centre and scale are read
    // from the old projection, so the view turns about its centre at the same zoom.
    sharedXAngle = angle;
    const TDeviceInfo& info = DeviceInfo();
    Navigate(ViewCenter(info), info.Projection().GetScale());
}

void TSurfaceMatrixProjectionNavigator::SetYMirror(bool mirror) {
    if (mirror == sharedYMirror) return;
    sharedYMirror = mirror;
    const TDeviceInfo& info = DeviceInfo();
    Navigate(ViewCenter(info), info.Projection().GetScale());
}

void TSurfaceMatrixProjectionNavigator::Navigate(const TDPoint& center, double zoomScale) {
    TDeviceInfo& info = DeviceInfo();
    // The limit itself is still accepted: 1e9 stays 1e9, while 2e9 becomes 1.
    if (zoomScale > kMaxNavigatorZoomScale) zoomScale = 1;
    const ComPtr<TMatrixProjection> projection(new TMatrixProjection);
    BuildNavigatorProjection(*projection, zoomScale, sharedXAngle, sharedYMirror);
    info.SetProjection(projection.Get());
    // The centre is a world point and must be converted with the new projection, already installed
    // in the device by now. The local ComPtr keeps that projection alive for this use.
    CenterDeviceOn(info, projection->Forward(center));
}

bool TSurfaceMatrixProjectionNavigator::GetInterface(const IID& iid, void** object) {
    if (iid == IID_IKorvoMatrixProjectionNavigator) {
        *object = static_cast<IKorvoMatrixProjectionNavigator*>(this);
        return true;
    }
    return TSurfaceNavigator::GetInterface(iid, object);
}

// ---- TKorvoPaintSurface

void SetPaintSurfaceToolMaker(TPaintSurfaceToolMaker maker) {
    // Affects only tools not made yet; a surface keeps those already in its slots.
    SurfaceToolMaker() = std::move(maker);
}

TKorvoPaintSurface::TKorvoPaintSurface(ComPtr<IUnknown> owner, int32_t deviceType, TRefObject* theme)
    : TChildIntf(SurfaceDispatchInfo<IID_IKorvoPaintSurface>(), std::move(owner)), deviceType_(deviceType),
      pen_(InitPenInfo()), brush_(InitBrushInfo()), font_(InitFontInfo()) {
    TakeRef(theme_, theme);
}

// ReleaseLinks releases the theme as well. This second release covers surfaces destroyed without
// it, and rests on ReleaseRef leaving the field nil.
TKorvoPaintSurface::~TKorvoPaintSurface() {
    ReleaseRef(theme_);
}

TDeviceInfo& TKorvoPaintSurface::Device() {
    TDeviceInfo* const info = GetPaintParams().DeviceInfo;
    // Device information is required here, whereas PaintContour and DC accept parameters without a
    // canvas.
    KORVO_ASSERT(info != nullptr);
    return *info;
}

ComPtr<IKorvoProjection> TKorvoPaintSurface::GetProjection() {
    if (!projection_) {
        TDeviceInfo* const info = &Device();
        // The class is chosen by the projection in force at the first request and stays for the
        // life of the object. projection_ is a plain pointer without a count: callers keep the
        // object alive, and ChildGoingAway clears the field.
        if (dynamic_cast<TMatrixProjection*>(&info->Projection()))
            projection_ = new TKorvoMatrixProjection(SurfaceAsOwner(*this), info);
        else
            projection_ = new TKorvoProjection(IID_IKorvoProjection, SurfaceAsOwner(*this), info);
    }
    return ComPtr<IKorvoProjection>(static_cast<IKorvoProjection*>(projection_));
}

ComPtr<IKorvoNavigator> TKorvoPaintSurface::GetNavigator() {
    // Unlike the projection, the navigator is held by a counted reference, so it lives until
    // ReleaseLinks even if no script keeps it. Making it resets the shared angle and mirroring.
    if (!navigator_) navigator_ = new TSurfaceMatrixProjectionNavigator(SurfaceAsOwner(*this), &Device());
    return ComPtr<IKorvoNavigator>(static_cast<IKorvoNavigator*>(navigator_.Get()));
}

ComPtr<IDispatch> TKorvoPaintSurface::GetTool(TPaintSurfaceTool tool) {
    ComPtr<TAutoIntfRefObject>& slot = tools_[size_t(tool)];
    if (!slot) {
        const TPaintSurfaceToolMaker& maker = SurfaceToolMaker();
        if (!maker) OleError(E_NOTIMPL);
        // The slot is filled only after the maker has returned, so if it raises, the next request
        // tries again.
        slot = maker(*this, tool);
    }
    return ComPtr<IDispatch>(static_cast<IDispatch*>(slot.Get()));
}

void TKorvoPaintSurface::PaintContour(IUnknown* contour, bool worldSpace) {
    // The copy comes first, so a wrong contour raises even when there is no canvas. It goes back
    // to the cache on every way out, the early return included.
    const TLentContour copy = ContourFromIntf(contour);
    const TPaintParams params = GetPaintParams();
    if (!params.Canvas) return;
    if (worldSpace)
        PaintParamsDrawWorldContour(params, *copy, pen_, brush_);
    else
        PaintParamsDrawPaperContour(params, *copy, pen_, brush_);
}

TContourTouch TKorvoPaintSurface::HitTestContour(IUnknown* contour, const TPoint& device) {
    const TMasterContour& master = MasterContourOf(contour);
    const TPaintParams params = GetPaintParams();
    const TDPoint world = Device().DeviceToWorld(device);
    // Half the grab handle plus one, in device units: a handle of 8 gives 5. Converting it to a
    // world length keeps the catch area equally large on screen at any zoom.
    const double tolerance = PaintParamsDeviceToWorldLength(params, GetGrabHandleSize() / 2 + 1);
    return master.TouchTest(world, tolerance);
}

HDC TKorvoPaintSurface::DC() {
    const TPaintParams params = GetPaintParams();
    return params.Canvas ? params.Canvas->Handle() : 0;
}

void TKorvoPaintSurface::ChildGoingAway(TChildIntf* child) {
    // Compared as TChildIntf pointers, since the address of that base may differ from the object's
    // own. Other children are ignored.
    if (projection_ && static_cast<TChildIntf*>(projection_) == child) projection_ = nullptr;
}

TObject* TKorvoPaintSurface::GetImplObject(uint32_t processId) {
    return processId == CurrentProcessId() ? this : nullptr;
}

void TKorvoPaintSurface::ReleaseLinks() {
    if (projection_) projection_->Detach();
    // The field is emptied before Detach runs, so a call back into the surface no longer finds the
    // navigator, while the local reference keeps it alive until Detach returns. The tools below
    // are let go in the same way.
    if (const ComPtr<TSurfaceNavigator> navigator = std::exchange(navigator_, nullptr)) navigator->Detach();
    for (ComPtr<TAutoIntfRefObject>& tool : tools_)
        if (const ComPtr<TAutoIntfRefObject> gone = std::exchange(tool, nullptr)) gone->ReleaseLinks();
    ReleaseRef(theme_);
    TChildIntf::ReleaseLinks();
}

bool TKorvoPaintSurface::GetInterface(const IID& iid, void** object) {
    if (iid == IID_IKorvoPaintSurface) {
        *object = static_cast<IKorvoPaintSurface*>(this);
        return true;
    }
    if (iid == IID_IChildOwner) {
        *object = static_cast<IChildOwner*>(this);
        return true;
    }
    if (iid == IID_IImplObjectAccess) {
        *object = static_cast<IImplObjectAccess*>(this);
        return true;
    }
    return TChildIntf::GetInterface(iid, object);
}

// ---- TKorvoPaintSurfaceWithRender

TKorvoPaintSurfaceWithRender::TKorvoPaintSurfaceWithRender(ComPtr<IUnknown> owner, const TPaintParams& params,
                                                           int32_t deviceType, TRefObject* theme)
    : TKorvoPaintSurface(std::move(owner), deviceType, theme), params_(params) {}

void TKorvoPaintSurfaceWithRender::UpdateScale() {
    // params_ is a copy taken at construction, so its Scale does not follow when a navigator
    // changes the projection. Call this afterwards, before painting with the parameters;
    // DeviceInfo must be set.
    params_.Scale = params_.DeviceInfo->Projection().GetScale();
}

} // namespace korvo

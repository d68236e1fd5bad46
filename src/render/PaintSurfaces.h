// The objects through which scripts and add-ons draw on map windows, print
// pages and images: the paint surface (IKorvoPaintSurface) over the paint
// parameters of the system's own painting, the projection object
// (IKorvoProjection, or IKorvoMatrixProjection over a matrix projection) and
// the navigator (IKorvoNavigator, IKorvoMatrixProjectionNavigator) that moves
// the view of the surface's device.
//
// All of them are child automation objects: each holds its owner while it
// lives and tells it when it goes. The projection and the navigator reach the
// surface's TDeviceInfo directly (not counted: the surface's creator keeps it
// alive), so navigating a map window's surface moves the map window's view.
// The surface keeps its navigator and its pen, brush and font objects, which
// hold the surface in turn: the creator disposes of a surface with FreeRef,
// whose ReleaseLinks lets them go and detaches the projection and navigator
// from the device.
//
// The pen, brush and font objects are made by the scripting objects of
// figures (SetPaintSurfaceToolMaker). The rotation angle and the Y mirror of
// the matrix-projection navigators are held once for the whole program.
//
// RegisterPaintSurfaceTypes is the unit's start-up: it adds the interfaces
// and enumerations of this file to the program's type library (the objects
// add them as well when made before it). Main thread only.
#pragma once

#include <cstdint>
#include <functional>

#include "base/AutoUtils.h"
#include "base/MasterObjects.h"
#include "render/DeviceInfos.h"
#include "render/MasterContours.h"

namespace korvo {

// {268C6301-4966-4815-B441-BA9888B12E23}
constexpr IID IID_IKorvoProjection{
    0x268C6301, 0x4966, 0x4815, {0xB4, 0x41, 0xBA, 0x98, 0x88, 0xB1, 0x2E, 0x23}};
// {3B8D283F-05C5-4DDE-9C0D-481F53A062AF}
constexpr IID IID_IKorvoMatrixProjection{
    0x3B8D283F, 0x05C5, 0x4DDE, {0x9C, 0x0D, 0x48, 0x1F, 0x53, 0xA0, 0x62, 0xAF}};
// {7038B9C1-718D-41A8-951A-14D4D0C9DBDB}
constexpr IID IID_IKorvoNavigator{
    0x7038B9C1, 0x718D, 0x41A8, {0x95, 0x1A, 0x14, 0xD4, 0xD0, 0xC9, 0xDB, 0xDB}};
// {440FFBBB-7AE2-4312-B71E-F7A0DD5F98F0}
constexpr IID IID_IKorvoMatrixProjectionNavigator{
    0x440FFBBB, 0x7AE2, 0x4312, {0xB7, 0x1E, 0xF7, 0xA0, 0xDD, 0x5F, 0x98, 0xF0}};
// {E2AE456F-2C3E-4D13-9746-24870B80299A}
constexpr IID IID_IKorvoPaintSurface{
    0xE2AE456F, 0x2C3E, 0x4D13, {0x97, 0x46, 0x24, 0x87, 0x0B, 0x80, 0x29, 0x9A}};

// The automation interfaces; their members are those of the type library.
// IKorvoMatrixProjection extends IKorvoProjection and
// IKorvoMatrixProjectionNavigator extends IKorvoNavigator there.
struct IKorvoProjection : IDispatch {
protected:
    ~IKorvoProjection() = default;
};
struct IKorvoMatrixProjection : IDispatch {
protected:
    ~IKorvoMatrixProjection() = default;
};
struct IKorvoNavigator : IDispatch {
protected:
    ~IKorvoNavigator() = default;
};
struct IKorvoMatrixProjectionNavigator : IDispatch {
protected:
    ~IKorvoMatrixProjectionNavigator() = default;
};
struct IKorvoPaintSurface : IDispatch {
protected:
    ~IKorvoPaintSurface() = default;
};
KORVO_INTERFACE_ID(IKorvoProjection, IID_IKorvoProjection);
KORVO_INTERFACE_ID(IKorvoMatrixProjection, IID_IKorvoMatrixProjection);
KORVO_INTERFACE_ID(IKorvoNavigator, IID_IKorvoNavigator);
KORVO_INTERFACE_ID(IKorvoMatrixProjectionNavigator, IID_IKorvoMatrixProjectionNavigator);
KORVO_INTERFACE_ID(IKorvoPaintSurface, IID_IKorvoPaintSurface);

// TKorvoDeviceType.
constexpr int32_t zedtScreen = 0, zedtPrinter = 1, zedtRaster = 2;
// TKorvoNavigatorFitMode.
constexpr int32_t zefitNoScale = 0, zefitScaleIfNeed = 1, zefitAlwaysScale = 2;

// ---- Projections ------------------------------------------------------------------

// Every call uses the projection the device information holds at that moment.
class TKorvoProjection : public TChildIntf, public IKorvoProjection {
public:
    TKorvoProjection(const IID& iid, ComPtr<IUnknown> owner, TDeviceInfo* deviceInfo);

    KORVO_FORWARD_IDISPATCH(TChildIntf)

    // "Объект не действителен" once the owner has let it go.
    TDeviceInfo& DeviceInfo();
    TProjection& Projection() { return DeviceInfo().Projection(); }

protected:
    ~TKorvoProjection() override = default;
    bool GetInterface(const IID& iid, void** object) override;

private:
    TDeviceInfo* deviceInfo_;
};

class TKorvoMatrixProjection : public TKorvoProjection, public IKorvoMatrixProjection {
public:
    TKorvoMatrixProjection(ComPtr<IUnknown> owner, TDeviceInfo* deviceInfo);

    KORVO_FORWARD_IDISPATCH(TChildIntf)

    // EInvalidCast ("Invalid class typecast") unless the device's projection
    // is a TMatrixProjection.
    TMatrixProjection& MatrixProjection();

protected:
    ~TKorvoMatrixProjection() override = default;
    bool GetInterface(const IID& iid, void** object) override;
};

// ---- Navigators -------------------------------------------------------------------

class TSurfaceNavigator : public TChildIntf, public IKorvoNavigator {
public:
    TSurfaceNavigator(const TAutoIntfRefObjectInfo& info, ComPtr<IUnknown> owner, TDeviceInfo* deviceInfo);

    KORVO_FORWARD_IDISPATCH(TChildIntf)

    // "Объект не действителен" once the owner has let it go.
    TDeviceInfo& DeviceInfo();

    // The members of IKorvoNavigator. A navigator of another view (a map
    // window's) overrides all four.
    // Nothing in this class.
    virtual void Navigate(const Geomet::TDPoint& center, double zoomScale);
    // The view's zoom scale times the ratio that fits rect into the view, at
    // rect's centre; a rectangle of no size only centres.
    virtual void ZoomToFitPaperRect(const Geomet::TDRect& rect);
    virtual void ZoomToFitWorldRect(const Geomet::TDRect& rect);
    // A zefit* mode; see FitWorldBoundsTarget.
    virtual void FitWorldBounds(const Geomet::TDRect& rect, int32_t fitMode);

protected:
    ~TSurfaceNavigator() override = default;
    bool GetInterface(const IID& iid, void** object) override;

private:
    TDeviceInfo* deviceInfo_;
};

// Rebuilds the device's matrix projection from the zoom scale and the
// program's shared rotation angle and Y mirror.
class TSurfaceMatrixProjectionNavigator : public TSurfaceNavigator, public IKorvoMatrixProjectionNavigator {
public:
    // Sets the shared angle to pi/2 and the mirror to true.
    TSurfaceMatrixProjectionNavigator(ComPtr<IUnknown> owner, TDeviceInfo* deviceInfo);

    KORVO_FORWARD_IDISPATCH(TChildIntf)

    static double XAngle();
    static bool YMirror();

    // The members of IKorvoMatrixProjectionNavigator, over the shared angle
    // and mirror and the device's view here.
    virtual Geomet::TDPoint CurrentCenter();
    virtual double CurrentZoomScale();
    virtual double CurrentXAngle() { return XAngle(); }
    virtual bool CurrentYMirror() { return YMirror(); }
    // A different value is stored and the view navigates again to its
    // centre at its zoom scale.
    virtual void SetXAngle(double angle);
    virtual void SetYMirror(bool mirror);

    // A zoom scale above 1e9 navigates at 1.
    void Navigate(const Geomet::TDPoint& center, double zoomScale) override;

protected:
    // For a navigator of another view: the shared angle and mirror stay as they are.
    struct TKeepShared {};
    TSurfaceMatrixProjectionNavigator(ComPtr<IUnknown> owner, TDeviceInfo* deviceInfo, TKeepShared);
    ~TSurfaceMatrixProjectionNavigator() override = default;
    bool GetInterface(const IID& iid, void** object) override;
};

// ---- Paint surfaces ---------------------------------------------------------------

class TKorvoPaintSurface;

enum class TPaintSurfaceTool : uint8_t { Pen, Brush, Font };
// Makes the automation object of the surface's pen, brush or font record;
// the surface lets it go (ReleaseLinks) when the surface goes.
using TPaintSurfaceToolMaker =
    std::function<ComPtr<TAutoIntfRefObject>(TKorvoPaintSurface& surface, TPaintSurfaceTool tool)>;
// Installed by the scripting objects of figures; until then Pen, Brush and
// Font fail with E_NOTIMPL.
void SetPaintSurfaceToolMaker(TPaintSurfaceToolMaker maker);

class TKorvoPaintSurface : public TChildIntf,
                           public IChildOwner,
                           public IImplObjectAccess,
                           public IKorvoPaintSurface {
public:
    // owner may be nil; theme (nil: none) is referenced.
    TKorvoPaintSurface(ComPtr<IUnknown> owner, int32_t deviceType, TRefObject* theme);

    KORVO_FORWARD_IDISPATCH(TChildIntf)

    // The parameters the surface paints with.
    virtual TPaintParams GetPaintParams() = 0;

    // The device information of the paint parameters.
    TDeviceInfo& Device();
    int32_t DeviceType() const noexcept { return deviceType_; }
    TRefObject* Theme() const noexcept { return theme_; }
    const TPenInfo& Pen() const noexcept { return pen_; }
    void SetPen(const TPenInfo& pen) { pen_ = pen; }
    const TBrushInfo& Brush() const noexcept { return brush_; }
    void SetBrush(const TBrushInfo& brush) { brush_ = brush; }
    const TFontInfo& Font() const noexcept { return font_; }
    void SetFont(const TFontInfo& font) { font_ = font; }

    // The projection object: the one a script still holds, else a new one
    // (a matrix projection object over a matrix projection).
    ComPtr<IKorvoProjection> GetProjection();
    // Made on the first request, then kept.
    ComPtr<IKorvoNavigator> GetNavigator();
    ComPtr<IDispatch> GetTool(TPaintSurfaceTool tool);
    // A copy of the contour drawn with Pen and Brush, in world or paper
    // coordinates; nothing without a canvas.
    void PaintContour(IUnknown* contour, bool worldSpace);
    // The contour itself (not a copy) tested at a device point with a
    // tolerance of half a grab handle and a pixel.
    TContourTouch HitTestContour(IUnknown* contour, const TPoint& device);
    // The handle of the canvas; 0 without one.
    HDC DC();

    void ChildGoingAway(TChildIntf* child) override;
    TObject* GetImplObject(uint32_t processId) override;
    // Lets the navigator and the tools go, detaches the projection, then the base.
    void ReleaseLinks() override;

protected:
    ~TKorvoPaintSurface() override;
    bool GetInterface(const IID& iid, void** object) override;

private:
    int32_t deviceType_;
    TPenInfo pen_;
    TBrushInfo brush_;
    TFontInfo font_;
    ComPtr<TAutoIntfRefObject> tools_[3];
    TKorvoProjection* projection_ = nullptr; // not counted; cleared when it goes
    ComPtr<TSurfaceNavigator> navigator_;
    TRefObject* theme_ = nullptr;
};

// Paints with a copy of the parameters taken at construction.
class TKorvoPaintSurfaceWithRender : public TKorvoPaintSurface {
public:
    TKorvoPaintSurfaceWithRender(ComPtr<IUnknown> owner, const TPaintParams& params, int32_t deviceType,
                                 TRefObject* theme);

    TPaintParams GetPaintParams() override { return params_; }
    TPaintParams& Params() noexcept { return params_; }
    // Params.Scale becomes the zoom scale of the device's current projection.
    void UpdateScale();

protected:
    ~TKorvoPaintSurfaceWithRender() override = default;

private:
    TPaintParams params_;
};

// Adds IKorvoProjection, IKorvoMatrixProjection, IKorvoNavigator,
// IKorvoMatrixProjectionNavigator, IKorvoPaintSurface, TKorvoDeviceType and
// TKorvoNavigatorFitMode to the program's type library.
void RegisterPaintSurfaceTypes();

} // namespace korvo

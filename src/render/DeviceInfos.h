// One output device and the three coordinate spaces everything drawn passes
// through: world (the data's), paper (metres on the output, Y up) and device
// (pixels, Y down on windows and bitmaps). TDeviceInfo keeps the projection
// (world to paper), the resolution, the device and clip rectangles and the
// paper point at the device's left-bottom corner; it converts points,
// lengths, rectangles and contours between the spaces, breaks arcs into
// chords, draws contours with pen and brush records, hit-tests point lists
// and tells its subscribers when its geometry changes.
//
// Also here: TTransform, the base of the transforms that figures and pictures
// are painted through; the device transforms that decide how much of a
// painted image a moved view can reuse; the resolution helpers; the paint
// options and the paint parameters handed to every painter, with the one-line
// helpers painters call; and the grab-handle size of the editing tools.
// Main thread only: the shared point buffer and working contour are single.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "base/AClasses.h"
#include "geometry/Complex.h"
#include "geometry/GeometAffine.h"
#include "platform/ComBase.h"
#include "platform/Objects.h"
#include "platform/gdi/Canvas.h"
#include "render/GraphicUtils.h"
#include "render/GraphicUtilsDevPoints.h"
#include "render/Projections.h"
#include "render/RenderEngines.h"

namespace korvo {

class TDeviceInfo;

// Device coordinates are held this far inside the 32-bit range.
constexpr double kDeviceCoordinateLimit = 2147483547.0;
// Arcs are never cut into more chords than this.
constexpr int32_t kMaxArcSegments = 1024;

// HitTestPoints: what to look for, and what was found.
constexpr uint8_t kHitPointsVertices = 1, kHitPointsSegments = 2, kHitPointsInside = 4;
constexpr uint8_t kHitPointsOnVertex = 0, kHitPointsOnSegment = 1, kHitPointsInsideFound = 2,
                  kHitPointsNothing = 3;

// ---- Notifications ------------------------------------------------------------

// Kind 0 is the only kind sent: the device geometry changed.
using TDeviceInfoChangeEvent = std::function<void(TDeviceInfo& info, uint8_t kind)>;

class TDeviceInfoNotifyClient : public TNotifyClient {
public:
    explicit TDeviceInfoNotifyClient(TDeviceInfoChangeEvent onChange)
        : TNotifyClient(false), onChange_(std::move(onChange)) {}

    // Calls OnChange when it is assigned.
    virtual void Notify(TDeviceInfo& info, uint8_t kind);
    const TDeviceInfoChangeEvent& OnChange() const { return onChange_; }

private:
    TDeviceInfoChangeEvent onChange_;
};

class TDeviceInfoNotifyList : public TNotifyList {
public:
    void AddClient(TDeviceInfoNotifyClient* client) { TNotifyList::AddClient(client); }
    // Every client present when the walk starts, skipping emptied slots.
    void Notify(TDeviceInfo& info, uint8_t kind);
};

// ---- Device information ---------------------------------------------------------

// Invariants: Projection is never null. After SetDevice with valid scales,
// PaperBounds = (Left / ScaleX, Bottom / ScaleY, Right / ScaleX, Top / ScaleY),
// then shifted by every SetOrigin; ClipBounds (ClipRect grown by a pixel) and
// ExtendedBounds (PaperBounds grown by 8000 pixels) follow every change of
// projection, device, clip rectangle or origin. Only SetDevice, SetOrigin and
// EndUpdate notify.
class TDeviceInfo : public TObject {
public:
    // An identity matrix projection; everything else zero.
    TDeviceInfo();
    ~TDeviceInfo() override;
    TDeviceInfo(const TDeviceInfo&) = delete;
    TDeviceInfo& operator=(const TDeviceInfo&) = delete;

    TProjection& Projection() const { return *projection_; }
    const TPoint& Resolution() const { return resolution_; }
    double BaseScaleX() const { return baseScaleX_; }
    double BaseScaleY() const { return baseScaleY_; }
    // Pixels per paper metre; ScaleY is negative when device Y grows downwards.
    double ScaleX() const { return scaleX_; }
    double ScaleY() const { return scaleY_; }
    double ZoomX() const { return zoomX_; }
    double ZoomY() const { return zoomY_; }
    const TRect& DeviceRect() const { return deviceRect_; }
    const TRect& ClipRect() const { return clipRect_; }
    const Geomet::TDRect& PaperBounds() const { return paperBounds_; }
    const Geomet::TDRect& ClipBounds() const { return clipBounds_; }
    const Geomet::TDRect& ExtendedBounds() const { return extendedBounds_; }
    // Null unless a painter installs one for a pass.
    IRenderEngine* RenderEngine() const { return renderEngine_.Get(); }
    void SetRenderEngine(IRenderEngine* engine) { renderEngine_ = engine; }
    TDeviceInfoNotifyList& NotifyList() { return notifyList_; }
    int32_t UpdateCount() const { return updateCount_; }
    bool ChangedWhileUpdating() const { return changedWhileUpdating_; }

    // Nothing when both equal the current ones; else the scales from the
    // resolution, PaperBounds from the rectangle (when the scales are valid;
    // this resets the origin), and Changed.
    void SetDevice(const TPoint& resolution, const TRect& deviceRect);
    void SetDeviceRect(const TRect& rect) { SetDevice(resolution_, rect); }
    // Silent.
    void SetClipRect(const TRect& rect);
    // The paper point at the device rectangle's left-bottom corner.
    Geomet::TDPoint GetOrigin() const { return paperBounds_.MinXMinY(); }
    void SetOrigin(const Geomet::TDPoint& origin);
    // Silent; null is ignored.
    void SetProjection(TProjection* projection);
    // projection (not null) goes in front of the current one (a group of the
    // two); returns the previous projection.
    ComPtr<TProjection> PushProjection(TProjection* projection);
    // Takes projection out of the group that Push made: a group left with one
    // member collapses to it, with none to a fresh identity.
    void PopProjection(TProjection* projection);
    // A clone of source's projection and copies of its resolution, scales,
    // zooms, rectangles and paper rectangles; silent.
    void Assign(const TDeviceInfo& source);
    void BeginUpdate();
    void EndUpdate();
    void Changed();
    bool HasValidScale() const { return scaleX_ != 0 && scaleY_ != 0; }
    void UpdateBounds();

    // ---- Conversions (none notifies) ----
    // Each coordinate held within +-2,147,483,547, then rounded half to even.
    TPoint PaperToDevice(const Geomet::TDPoint& p) const;
    Geomet::TDPoint PaperToDeviceD(const Geomet::TDPoint& p) const;
    // EIntOverflow when X - Left or Y - Bottom leaves 32 bits.
    Geomet::TDPoint DeviceToPaper(const TPoint& p) const;
    int32_t PaperToDeviceLength(double length) const;
    double DeviceToPaperLength(int32_t pixels) const;
    TPoint WorldToDevice(const Geomet::TDPoint& p) const { return PaperToDevice(projection_->Forward(p)); }
    Geomet::TDPoint DeviceToWorld(const TPoint& p) const { return projection_->Inverse(DeviceToPaper(p)); }
    TRect PaperRectToDeviceRect(const Geomet::TDRect& r) const;
    Geomet::TDRect DeviceRectToPaperRect(const TRect& r) const;
    TRect WorldRectToDeviceRect(const Geomet::TDRect& r) const {
        return PaperRectToDeviceRect(projection_->ForwardRect(r));
    }
    Geomet::TDRect DeviceRectToWorldRect(const TRect& r) const {
        return projection_->InverseRect(DeviceRectToPaperRect(r));
    }
    // scale: the paint scale, paper length per world length.
    int32_t WorldLengthToDevice(double length, double scale) const { return PaperToDeviceLength(length * scale); }
    double DeviceToWorldLength(int32_t pixels, double scale) const { return DeviceToPaperLength(pixels) / scale; }
    // The projection turns the plane over (or flattens it).
    bool IsProjectionMirrored() const;

    // ---- Contours ----
    // Chords for an arc of radius and sweep (paper units, radians) that keep
    // within half a pixel of it; 1 .. 1024, and 1 below half a pixel of radius.
    int32_t ArcSegmentCount(double radius, double sweep) const;
    // The device points of one edge (paper units) through AddPoint with
    // tolerance; the start point only when the list is empty.
    void AddArcToDevicePoints(const Geomet::TDArcInfo& edge, TPointList& points, int32_t tolerance) const;
    void AddArcToDevicePointsD(const Geomet::TDArcInfo& edge, TDoublePointList& points, int32_t tolerance) const;
    // Fills points from a paper contour; width is the pen width in paper
    // metres; corner gets the left-bottom corner of the contour's bounds
    // ((0, 0) for an empty contour). A contour outside the clip is skipped,
    // one far outside the paper is clipped first.
    void PaperContourToDevicePoints(const ContoursAndComplex::TContour& contour, TDevPoints& points, double width,
                                    Geomet::TDPoint& corner) const;
    void PaperContourToDevicePointsD(const ContoursAndComplex::TContour& contour, TDoubleDevPoints& points,
                                     double width, Geomet::TDPoint& corner) const;
    // Paints a paper contour through the shared point buffer (or the render
    // engine when it paints polygons); nothing for a clear pen with a clear brush.
    void DrawPaperContour(TCanvas& canvas, const ContoursAndComplex::TContour& contour, const TPenInfo& pen,
                          const TBrushInfo& brush, double scale);
    // Projects a borrowed copy of a world contour and paints it; the copy
    // goes back also when projecting or painting raises. Open straight parts
    // within the paper are projected point by point into the device points,
    // the same points the copy would give.
    void DrawWorldContour(TCanvas& canvas, const ContoursAndComplex::TContour& contour, const TPenInfo& pen,
                          const TBrushInfo& brush, double scale);
    // list in world coordinates, point in device pixels, a tolerance of 5
    // pixels; flags kHitPoints*. Returns kHitPointsOnVertex (indexOut the
    // vertex), kHitPointsOnSegment (indexOut the segment's first point),
    // kHitPointsInsideFound (indexOut -1) or kHitPointsNothing (indexOut untouched).
    uint8_t HitTestPoints(const Geomet::TDPointList& list, uint8_t flags, bool allowInside, const TPoint& point,
                          int32_t* indexOut, double scale) const;

private:
    // DrawWorldContour for a contour of parts of a move and lines, all of
    // it on the paper; false, with nothing painted, for any other contour.
    bool DrawWorldPolylines(TCanvas& canvas, const ContoursAndComplex::TContour& contour, const TPenInfo& pen,
                            const TBrushInfo& brush, double scale);

    ComPtr<TProjection> projection_;
    // The paper points of the contour DrawWorldPolylines paints.
    std::vector<Geomet::TDPoint> paperPoints_;
    TPoint resolution_;
    double baseScaleX_ = 0, baseScaleY_ = 0;
    double scaleX_ = 0, scaleY_ = 0;
    double zoomX_ = 0, zoomY_ = 0;
    TRect deviceRect_;
    TRect clipRect_;
    Geomet::TDRect paperBounds_;
    Geomet::TDRect clipBounds_;
    Geomet::TDRect extendedBounds_;
    ComPtr<IRenderEngine> renderEngine_;
    TDeviceInfoNotifyList notifyList_;
    int32_t updateCount_ = 0;
    bool changedWhileUpdating_ = false;
};

// Converts a paper contour into the shared point buffer and paints it with
// the canvas's current pen and brush. The containment rectangle is the
// extended bounds, or the clip widened by width and then by half its size
// on each side.
void DrawPaperContourWithCanvasTools(TDeviceInfo& info, TCanvas& canvas, const ContoursAndComplex::TContour& contour,
                                     double width, bool useExtendedBounds, int32_t tolerance);

// ---- Transforms of figures and pictures -------------------------------------------

class TTransform : public TObject {
public:
    explicit TTransform(double scale) : Scale(scale) {}

    // The paint scale the transform was made for.
    double Scale;

    // Identities in the base.
    virtual Geomet::TDPoint TransformPoint(const Geomet::TDPoint& p) const { return p; }
    virtual double TransformLength(double length) const { return length; }
    // In place, inside the contour's update bracket: the points of the move,
    // line and arc commands through TransformPoint; convexities stay.
    virtual void TransformContour(ContoursAndComplex::TContour& contour) const;
    // Pen.ForZoomScale := Scale.
    virtual void AdjustPen(TPenInfo& pen) const { pen.ForZoomScale = Scale; }
    // The bounds of the rectangle's contour transformed; the rectangle
    // itself when they have none.
    virtual Geomet::TDRect TransformBounds(const Geomet::TDRect& rect) const;
};

// ---- Resolution helpers ------------------------------------------------------------

// LOGPIXELSX and LOGPIXELSY. The canvas forms assert that a canvas is given.
TPoint GetDCLogicalResolution(HDC dc);
TPoint GetCanvasLogicalResolution(const TCanvas* canvas);
// Dots per inch from the physical size (0 mm read as 380 x 300 mm); dc 0 is the screen.
TPoint GetDCPhysicalResolution(HDC dc);
TPoint GetCanvasPhysicalResolution(const TCanvas* canvas);
// requested when both are positive; else per axis 0 the physical and -1 the
// logical resolution of dc (0 the screen); other values are kept.
TPoint ResolveResolution(HDC dc, const TPoint& requested);
// The same with the bitmap's canvas, consulted only when an axis is not positive.
TPoint ResolveBitmapResolution(TBitmap& bitmap, const TPoint& requested);
double PixelsToMetres(int32_t pixels, int32_t dpi);
int32_t MetresToPixels(int32_t dpi, double metres);
// Held within +-2,147,483,647; |x| < 1e-15 (and NaN) gives 0.
int32_t CeilToIntClamped(double x);
int32_t RoundToIntClamped(double x);
// The DC maps x to A x + B y + Tx and y to C x + D y + Ty; true when accepted.
bool SetWorldTransformFromMatrix(HDC dc, const Geomet::TAffineTransform& transform);

// ---- Device transforms and scroll reuse -----------------------------------------------

// One view of the map: its device rectangle and the world-to-device matrix.
struct TDeviceTransform {
    TRect Rect;
    Geomet::TAffineMatrix Matrix;
};

using TRectDynArray = std::vector<TRect>;

// EInvalidCast unless the projection is a TMatrixProjection.
TDeviceTransform MakeDeviceTransform(const TDeviceInfo& info);
// Shears, scales and rotations agree within 1e-6 (translations not compared).
bool SameDeviceTransform(const TDeviceTransform& a, const TDeviceTransform& b);
// What of an image painted for oldView moves into the image for newView:
// copy sourceRect of the old image to destOrigin (when sourceRect is not
// empty) and repaint dirty.
void ComputeScrollReuse(const TDeviceTransform& newView, const TDeviceTransform& oldView, TRect& sourceRect,
                        TPoint& destOrigin, TRectDynArray& dirty);

// ---- Paint options and parameters ---------------------------------------------------

// Obj is the map object, picture or figure being painted.
using TPaintObjectFilter = std::function<bool(TObject* obj)>;
using TPaintedEvent = std::function<void(TObject* obj, bool& aborted)>;

// The paint options copied into every TPaintParams. Byte flags, 0 or 1.
struct TPaintOptions {
    TPaintObjectFilter ObjectFilter;
    TPaintedEvent OnPainted;
    // Pens and fonts take ForZoomScale 1 (the symbol painter clears it while it draws).
    uint8_t IgnoreZoomScale = 0;
    // Figures are painted through it; not owned.
    TTransform* Transform = nullptr;
    // With a transform, figure sizes follow the device projection's scale.
    uint8_t DeviceScaleSizes = 0;
    // The placement ends a part of the contour.
    uint8_t LastPlacement = 0;
    // Figures paint as a black mask.
    uint8_t MaskMode = 0;
    uint8_t AutoGeneralization = 0;
    // 0, 1 or 2.
    uint8_t Quality = 0;
    // Labels are not preloaded and texts draw in the draw-text mode.
    uint8_t DrawTextMode = 0;
    uint8_t DisableStandardMethodFill = 0;
    uint8_t DisableTextMethodFill = 0;
    uint8_t DisableSymbolMethodFill = 0;
    // Picture figures: text figures draw nothing.
    uint8_t TextsOff = 0;
    // Picture figures: texts painted through Transform are left out when they do not fit.
    uint8_t FitTexts = 0;
    // Picture figures: hidden figures are painted too (the designer's design mode).
    uint8_t ShowHidden = 0;
    // Band printing: a second bitmap of the band's size and resolution that
    // painters may draw on; not owned, null outside band printing.
    TCanvas* AuxCanvas = nullptr;
    // Figures paint as they will be printed (the designer's preview and raster output).
    uint8_t PrintPreview = 0;
};

// Where and how a painter paints; lives on the stack of the pass.
struct TPaintParams {
    TCanvas* Canvas = nullptr;
    TDeviceInfo* DeviceInfo = nullptr;
    // Paper length per world length.
    double Scale = 0;
    // Set by the painted-object callback to stop the pass.
    bool Aborted = false;
    TPaintOptions Options;
};

// Scale from the device info's projection.
void InitPaintParams(TCanvas* canvas, TDeviceInfo& info, const TPaintOptions& options, TPaintParams& params);
void InitPaintParamsWithScale(TCanvas* canvas, TDeviceInfo& info, const TPaintOptions& options, double scale,
                              TPaintParams& params);
void PaintParamsApplyPen(const TPaintParams& params, const TPenInfo& pen);
void PaintParamsApplyBrush(const TPaintParams& params, const TBrushInfo& brush);
void PaintParamsDrawPaperContour(const TPaintParams& params, const ContoursAndComplex::TContour& contour,
                                 const TPenInfo& pen, const TBrushInfo& brush);
void PaintParamsDrawWorldContour(const TPaintParams& params, const ContoursAndComplex::TContour& contour,
                                 const TPenInfo& pen, const TBrushInfo& brush);
void PaintParamsDrawPaperContourWithCanvasTools(const TPaintParams& params,
                                                const ContoursAndComplex::TContour& contour,
                                                bool useExtendedBounds, double width, int32_t tolerance);
// False when the filter rejects obj; else PaintParamsScaleInRange.
bool PaintParamsIsVisible(const TPaintParams& params, TObject* obj, double upperScale, double lowerScale);
bool PaintParamsScaleInRange(const TPaintParams& params, double upperScale, double lowerScale);
// OnPainted(obj, params.Aborted) when assigned.
void PaintParamsNotifyPainted(TPaintParams& params, TObject* obj);
// The progress text that a pass hands to OnPainted as its object.
class TPaintedText : public TObject {
public:
    explicit TPaintedText(std::string text) : Text(std::move(text)) {}
    std::string Text;
};
// OnPainted with a TPaintedText of text, when assigned.
void PaintParamsNotifyPaintedText(TPaintParams& params, std::string text);
double PaintParamsDeviceToWorldLength(const TPaintParams& params, int32_t pixels);
int32_t PaintParamsWorldLengthToDevice(const TPaintParams& params, double length);
// The copies to paint figures with: ForZoomScale and size follow the
// transform, the device scale, or neither, by the options.
TPenInfo PaintParamsAdjustPen(const TPaintParams& params, const TPenInfo& pen);
// ERangeError when the size leaves 16 bits.
TFontInfo PaintParamsAdjustFont(const TPaintParams& params, const TFontInfo& font);

// ---- Monitor size ---------------------------------------------------------------------

// The monitor's size in millimetres as the user set it; 0 and 0: as the display reports.
struct TMonitorSize {
    int32_t Width = 0;
    int32_t Height = 0;
};
TMonitorSize MonitorSize();
void SetMonitorSize(const TMonitorSize& size);

// ---- Editing tools -------------------------------------------------------------------

// The side of a selection grab handle in pixels: (SM_CXFRAME or 1) + 2 x SM_CXBORDER.
int32_t GetGrabHandleSize();

} // namespace korvo

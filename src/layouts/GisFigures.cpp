// The map figure: its values, projection, properties, stream form, painting,
// scroll drags, work-log record and colours (see GisFigures.h).
#include "layouts/GisFigures.h"

#include <array>
#include <span>
#include <utility>

#include "base/ApplicationTypeLibs.h"
#include "base/LogFiles.h"
#include "base/ZeSysUtilsStreams.h"
#include "editing/ProjectMapWindows.h"
#include "figures/PicturePainters.h"
#include "figures/StdObjProps.h"
#include "layouts/Dragers.h"
#include "layouts/GisFiguresRes.h"
#include "model/GisDatabases.h"
#include "model/KorvoEventSources.h"
#include "model/ProjectViews.h"
#include "model/Themes.h"
#include "platform/Streams.h"
#include "platform/SysUtils.h"
#include "render/PaintSurfaces.h"

namespace korvo {

using ContoursAndComplex::TBorrowedContour;
using Geomet::StreamVersion;
using Geomet::TDPoint;
using Geomet::TDRect;

// Property ids, 0 until InitGisFiguresUnit resolves them. While unresolved, all five equal 0,
// which is why SetPropValue and GetPropValue hand id 0 to the base class before comparing:
// otherwise an id of 0 would match the first map property.
int pnMapVisible = 0, pnMapCenter = 0, pnMapScale = 0, pnMapAngle = 0, pnMapYMirror = 0;

namespace {

// Streams of this version and older hold the reciprocal scale form.
constexpr uint16_t kMapFigureOldFormVersion = 272;
// Streams below this version (and above the old form) carry one more byte.
constexpr uint16_t kMapFigureNoPadVersion = 282;
// The old form's angle: the number itself, not pi / 2.
constexpr double kMapFigureOldFormAngle = 90.0;
// Scroll zones lie this near to the figure's edges, in pixels.
constexpr int32_t kMapFigureScrollMargin = 20;

// Ties each id variable to its property name. A new map property needs an entry here, otherwise
// its id stays 0 and its lookups go to the base class.
const TNameInfo kMapFigurePropNames[] = {
    {&pnMapVisible, kMapFigurePropVisible}, {&pnMapCenter, kMapFigurePropCenter},
    {&pnMapScale, kMapFigurePropScale},     {&pnMapAngle, kMapFigurePropAngle},
    {&pnMapYMirror, kMapFigurePropYMirror},
};

// Used by the fill pass of Paint, so that the first contour draws no outline; the outline is drawn
// last with pen_.
TPenInfo MapFigureClearPen() {
    return MakePenInfo(kPenStyleClear, clBlack, kPenModeCopy, 0, 1);
}

// Counterpart for the outline pass: an opaque brush there would cover the map that has just been
// painted.
TBrushInfo MapFigureClearBrush() {
    return MakeBrushInfo(kBrushStyleClear, clWhite, clBlack, 0);
}

} // namespace

// ---- Values -------------------------------------------------------------------------

TMapFigure::TMapFigure(TProjectMapWindow* window) : window_(window) {
    // Without a window the members keep their declared defaults. With one, the view is copied
    // once: the centre is the middle of the paper bounds taken back through the window's
    // projection into map coordinates.
    if (!window) return;
    const TDeviceInfo& info = window->DeviceInfo();
    worldCenter_ = info.Projection().InverseRect(info.PaperBounds()).Center();
    zoomScale_ = info.Projection().GetScale();
    xAngle_ = window->MapNavigator().XAngle();
    yMirror_ = window->MapNavigator().YMirror();
}

void TMapFigure::SetMapVisible(bool value) {
    StoreChanged(mapVisible_, value);
}

// The points are compared coordinate by coordinate without a tolerance, so even the smallest move
// counts as a change.
void TMapFigure::SetWorldCenter(const TDPoint& value) {
    StoreChanged(worldCenter_, value, [](const TDPoint& a, const TDPoint& b) { return a.X == b.X && a.Y == b.Y; });
}

void TMapFigure::SetZoomScale(double value) {
    StoreChanged(zoomScale_, value);
}

void TMapFigure::SetXAngle(double value) {
    StoreChanged(xAngle_, value);
}

void TMapFigure::SetYMirror(bool value) {
    StoreChanged(yMirror_, value);
}

// Stores centre and scale together with one Changed() call. Calling the two separate setters would
// notify twice, the first time with the new centre still paired with the old scale.
void TMapFigure::SetMapView(const TDPoint& center, double scale) {
    if (center.X == worldCenter_.X && center.Y == worldCenter_.Y && scale == zoomScale_) return;
    worldCenter_ = center;
    zoomScale_ = scale;
    Changed();
}

// Writes the four fields directly and does not call Changed(), unlike the setters; a caller that
// needs the notification has to raise it.
void TMapFigure::TakeNavigatorView(const TMatrixProjectionNavigator& navigator) {
    worldCenter_ = navigator.GetCenter();
    zoomScale_ = navigator.GetZoomScale();
    xAngle_ = navigator.XAngle();
    yMirror_ = navigator.YMirror();
}

// Builds the map-to-paper mapping with the map centre at the origin. The order matters: the centre
// goes to (0, 0) first, so mirroring, scaling and rotation all turn about it. With centre (100,
// 50), scale 0.001, angle 0 and no mirror, the point (1100, 50) becomes (1000, 0) and then (1, 0).
ComPtr<TMatrixProjection> TMapFigure::MakeProjection() const {
    ComPtr<TMatrixProjection> projection(new TMatrixProjection);
    projection->BeginUpdate();
    projection->Translate(-worldCenter_.X, -worldCenter_.Y);
    if (yMirror_) projection->Flip(false, true);
    projection->Scale(zoomScale_, zoomScale_);
    projection->Rotate(xAngle_);
    projection->EndUpdate();
    return projection;
}

ComPtr<TMatrixProjection> TMapFigure::MakePaintProjection() const {
    ComPtr<TMatrixProjection> projection = MakeProjection();
    // Added after scaling and rotation, so this offset is in page units and the map centre lands
    // in the middle of rect_. Placed earlier, it would be scaled and rotated with the map.
    const TDPoint center = rect_.Center();
    projection->Translate(center.X, center.Y);
    return projection;
}

// The mode belongs to the picture source's map editor, not to the figure. The first
// TMapFigureEditor found decides; without an owner, a source or such an editor the answer is
// false.
bool TMapFigure::ScrollMode() const {
    const TPictureSource* source = Owner() ? Owner()->FigureSource() : nullptr;
    if (!source) return false;
    for (const ComPtr<TFigureEditor>& editor : source->Editors())
        if (const auto* maps = dynamic_cast<const TMapFigureEditor*>(editor.Get())) return maps->ScrollMode();
    return false;
}

// ---- Properties ---------------------------------------------------------------------

void* TMapFigure::FindPropField(int32_t propId) {
    // Exposes only the centre, scale and angle as raw fields. The two flags are left out because
    // GetPropValue hands them over as explicit bytes.
    if (void* field = FindNamedPointer(propId, {{&pnMapCenter, &worldCenter_},
                                                {&pnMapScale, &zoomScale_},
                                                {&pnMapAngle, &xAngle_}}))
        return field;
    return TRectFigure::FindPropField(propId);
}

void TMapFigure::GetPropInfos(TPropInfoList& list) {
    TRectFigure::GetPropInfos(list);
    list.Add(pnMapVisible, &TBooleanProp::ClassInfo);
    list.Add(pnMapCenter, &TDPointProp::ClassInfo);
    list.Add(pnMapScale, &TZoomScaleProp::ClassInfo);
    list.Add(pnMapAngle, &TAngleProp::ClassInfo);
    list.Add(pnMapYMirror, &TBooleanProp::ClassInfo);
}

bool TMapFigure::SetPropValue(int32_t propId, TProp& prop) {
    // Every value goes through its setter, so a real change fires the handler.
    if (propId == 0) return TRectFigure::SetPropValue(propId, prop);
    if (propId == pnMapVisible) {
        SetMapVisible(prop.GetOrdValue() != 0);
    } else if (propId == pnMapYMirror) {
        SetYMirror(prop.GetOrdValue() != 0);
    } else if (propId == pnMapCenter) {
        TDPoint center;
        prop.ReadValue(&center);
        SetWorldCenter(center);
    } else if (propId == pnMapScale) {
        SetZoomScale(prop.GetFloatValue());
    } else if (propId == pnMapAngle) {
        SetXAngle(prop.GetFloatValue());
    } else {
        return TRectFigure::SetPropValue(propId, prop);
    }
    return true;
}

bool TMapFigure::GetPropValue(int32_t propId, TProp& prop) {
    // The two flags are read as bytes of 0 or 1; the other values through FindPropField.
    if (propId == 0 || (propId != pnMapVisible && propId != pnMapYMirror)) return TRectFigure::GetPropValue(propId, prop);
    const uint8_t value = (propId == pnMapVisible ? mapVisible_ : yMirror_) ? 1 : 0;
    prop.SetValue(&value);
    return true;
}

// ---- Stream form --------------------------------------------------------------------

void TMapFigure::LoadFromStream(TStream& stream) {
    // The base part comes first, and the order of the reads is the stream format: it has to stay
    // in step with SaveToStream.
    TRectFigure::LoadFromStream(stream);
    mapVisible_ = StreamReadByte(stream) != 0;
    worldCenter_.X = StreamReadDouble(stream);
    worldCenter_.Y = StreamReadDouble(stream);
    // Three forms are told apart here. Version 272 and older takes the old branch below, 273 to
    // 281 reads the current fields plus one extra byte, and 282 and newer reads exactly what
    // SaveToStream writes.
    if (StreamVersion > kMapFigureOldFormVersion) {
        zoomScale_ = StreamReadDouble(stream);
        xAngle_ = StreamReadDouble(stream);
        yMirror_ = StreamReadByte(stream) != 0;
        if (StreamVersion < kMapFigureNoPadVersion) StreamReadByte(stream);
        return;
    }
    // The old form holds the scale's denominator: 5000 becomes 1 / 5000 = 0.0002. A stored 0 is
    // kept as scale 0 instead of being divided by.
    const double reciprocal = StreamReadDouble(stream);
    zoomScale_ = reciprocal != 0 ? 1 / reciprocal : 0;
    // Both bytes are dropped, but they must be consumed so that whatever follows the figure is
    // read from the right position. The angle and mirror flag then get fixed values.
    StreamReadByte(stream);
    StreamReadByte(stream);
    xAngle_ = kMapFigureOldFormAngle;
    yMirror_ = true;
}

void TMapFigure::SaveToStream(TStream& stream) {
    // Writes the current form only, without the extra byte. Adding a field here needs a matching
    // version test in LoadFromStream, or older streams would be read out of step.
    TRectFigure::SaveToStream(stream);
    StreamWriteByte(stream, mapVisible_ ? 1 : 0);
    StreamWriteDouble(stream, worldCenter_.X);
    StreamWriteDouble(stream, worldCenter_.Y);
    StreamWriteDouble(stream, zoomScale_);
    StreamWriteDouble(stream, xAngle_);
    StreamWriteByte(stream, yMirror_ ? 1 : 0);
}

// ---- Painting -----------------------------------------------------------------------

void TMapFigure::Paint(const TPaintParams& params) {
    // Mask modes and transformed painting are left to the rectangle figure; the map itself is not
    // drawn in them.
    if (params.Options.MaskMode != kFigureModeNormal || params.Options.Transform) {
        TRectFigure::Paint(params);
        return;
    }
    {
        // Paints in three layers: the background fill, the map, then the outline. The outline
        // comes last so that the map cannot cover its inner half.
        TBorrowedContour contour;
        contour->AddRect(rect_, true);
        PaintContour(params, *contour, brush_, MapFigureClearPen());
    }
    if (mapVisible_) PaintMap(params);
    TBorrowedContour contour;
    contour->AddRect(rect_, true);
    PaintContour(params, *contour, MapFigureClearBrush(), pen_);
}

namespace {

// Puts the device's projection, clip rectangle and the paint reference point
// back when it goes, also on failure.
class TMapFigurePaintState {
public:
    // Has to be constructed before the projection is pushed. The ComPtr keeps the former
    // projection alive while another one is in place.
    explicit TMapFigurePaintState(TDeviceInfo& info)
        : info_(info), projection_(&info.Projection()), clip_(info.ClipRect()), reference_(PaintReferencePoint()) {}
    ~TMapFigurePaintState() {
        info_.SetProjection(projection_.Get());
        info_.SetClipRect(clip_);
        PaintReferencePoint() = reference_;
    }
    TMapFigurePaintState(const TMapFigurePaintState&) = delete;
    TMapFigurePaintState& operator=(const TMapFigurePaintState&) = delete;

private:
    TDeviceInfo& info_;
    ComPtr<TProjection> projection_;
    TRect clip_;
    TDPoint reference_;
};

// A projection may turn an axis over, so converted edges can arrive swapped: Top 400 and Bottom
// 100 become 100 and 400. The clipping, the copy sizes and the hit test in GetDragCursor rely on
// ordered edges.
TRect MapFigureNormalRect(TRect r) {
    if (r.Left > r.Right) std::swap(r.Left, r.Right);
    if (r.Top > r.Bottom) std::swap(r.Top, r.Bottom);
    return r;
}

} // namespace

void TMapFigure::PaintMap(const TPaintParams& params) {
    // With no window, project view, canvas or device nothing is drawn, and the figure shows just
    // its fill and outline.
    TProjectMapWindow* window = window_.data();
    TProjectView* view = window ? window->ProjectView() : nullptr;
    if (!view || !params.Canvas || !params.DeviceInfo) return;
    TDeviceInfo& info = *params.DeviceInfo;
    TCanvas& target = *params.Canvas;
    // Taken before the map projection is pushed: rect_ is in page coordinates, and afterwards the
    // device would convert it as map coordinates.
    const TRect deviceRect = MapFigureNormalRect(info.WorldRectToDeviceRect(rect_));
    const ComPtr<TMatrixProjection> projection = MakePaintProjection();

    // Works on a copy, so the map's scale and canvas do not leak into the painting of other
    // figures. Aborted starts as false so that the check at the end sees only this map's abort.
    TPaintParams inner = params;
    inner.Scale = zoomScale_;
    inner.Aborted = false;
    TCanvas* buffer = params.Options.AuxCanvas;
    // With an auxiliary canvas the map is drawn off screen. What is already on the target is
    // copied there first, because the final opaque copy would otherwise replace the fill and the
    // figures below with stale pixels.
    if (buffer) {
        const TRect clip = info.ClipRect();
        BitBlt(buffer->Handle(), clip.Left, clip.Top, clip.Right - clip.Left, clip.Bottom - clip.Top, target.Handle(),
               clip.Left, clip.Top, SRCCOPY);
        inner.Canvas = buffer;
    }
    TCanvas& canvas = *inner.Canvas;
    {
        const TMapFigurePaintState state(info);
        info.PushProjection(projection.Get());
        // Declared after state, so it is destroyed first: the canvas gets its clipping back before
        // the device's projection and clip rectangle are restored.
        const TSavedDC saved(canvas.Handle());
        // Narrows the existing clip region instead of replacing it. The resulting box goes to the
        // device as well, so the map is limited to the visible part of the figure.
        IntersectClipRect(canvas.Handle(), deviceRect.Left, deviceRect.Top, deviceRect.Right, deviceRect.Bottom);
        TRect box;
        GetClipBox(canvas.Handle(), box);
        info.SetClipRect(box);
        // Converts the reference point from page into map coordinates to match the pushed
        // projection; the state object puts the old value back.
        PaintReferencePoint() = projection->Inverse(PaintReferencePoint());

        ComPtr<TKorvoPaintSurfaceWithRender> surface;
        // Without the application type library no surface is made, and the event handlers and the
        // view get a null dispatch.
        if (IsApplicationTypeLibAvailable())
            surface = new TKorvoPaintSurfaceWithRender(nullptr, inner, zedtScreen, &window->Theme());
        IDispatch* dispatch = surface ? static_cast<IKorvoPaintSurface*>(surface.Get()) : nullptr;
        TGisDatabase* database = view->Database();
        IKorvoEventSource* events = database ? database->EventSource() : nullptr;
        // The two events enclose the view's painting and pass the same surface as the view, so
        // handlers can draw below and above the map.
        if (events) events->FireDbWillPaint(dispatch);
        view->Paint(dispatch, inner, &window->Theme());
        if (events) events->FireDbPaintComplete(dispatch);
    }
    // The caller's record is on its stack: the abort goes back to it.
    if (inner.Aborted) const_cast<TPaintParams&>(params).Aborted = true;
    ResetCanvasTools(canvas);
    if (buffer)
        BitBlt(target.Handle(), deviceRect.Left, deviceRect.Top, deviceRect.Right - deviceRect.Left,
               deviceRect.Bottom - deviceRect.Top, buffer->Handle(), deviceRect.Left, deviceRect.Top, SRCCOPY);
}

void TMapFigure::CollectColors(TPalColors& palette) const {
    TRectFigure::CollectColors(palette);
    TProjectMapWindow* window = window_.data();
    // Only a map that can be painted adds colours; the fill and outline colours were already added
    // by the base class.
    if (!mapVisible_ || !window || !window->ProjectView()) return;
    TPaintParams params;
    InitEditWindowPaintParams(*window, params);
    // Replaces the window's scale with the figure's, the one PaintMap uses, so the colours match
    // what this figure shows.
    params.Scale = zoomScale_;
    window->ProjectView()->CollectPaintColors(palette, params);
}

// ---- Scroll drags -------------------------------------------------------------------

void TMapFigure::GetDragCursor(const TDeviceInfo& info, const TPoint& devicePoint, TDragInfo& dragInfo,
                               uint16_t shift) {
    TRectFigure::GetDragCursor(info, devicePoint, dragInfo, shift);
    // Handles found by the base class win; the scroll zones apply only where it set no cursor.
    if (dragInfo.Cursor != 0 || !ScrollMode()) return;
    const TRect r = MapFigureNormalRect(info.WorldRectToDeviceRect(rect_));
    if (devicePoint.X < r.Left || devicePoint.X > r.Right || devicePoint.Y < r.Top || devicePoint.Y > r.Bottom) return;
    constexpr int32_t m = kMapFigureScrollMargin;
    // With edges at 100 and 300 and a margin of 20, a point at X = 110 lies in the left strip,
    // while one well inside gets no scroll zone.
    const uint8_t zone = GetRectZone(devicePoint, r, TRect{m, m, m, m});
    if (zone >= kNoScrollZone) return;
    // The zone is packed into the handle code and ApplyDrag takes it out by subtracting the same
    // base. The cursor is found by the same offset, so the scroll cursors have to keep the order
    // of the zones.
    dragInfo.Handle = kMapFigureScrollHandle + zone;
    dragInfo.Cursor = EditorCursor(TEditorCursorOffset(ecScrollLeft + zone));
}

void TMapFigure::ApplyDrag(TDrager& drager) {
    const int32_t code = drager.HandleCode();
    // Lower codes are the rectangle's own handles, such as those for moving or resizing.
    if (code < kMapFigureScrollHandle) {
        TRectFigure::ApplyDrag(drager);
        return;
    }
    const TPoint direction = RectZoneDirection(uint8_t(code - kMapFigureScrollHandle));
    const TDeviceInfo& info = drager.GetDeviceInfo();
    // Turns the fixed pixel step into a page length at the current view scale, so a step looks
    // equally long on screen at every zoom.
    const double step = info.DeviceToWorldLength(kMapFigureScrollPixels, info.Projection().GetScale());
    const ComPtr<TMatrixProjection> projection = MakeProjection();
    // MakeProjection puts the centre at (0, 0), so the step is added on paper and Inverse undoes
    // scale, angle and mirroring. With scale 0.001, angle 0, no mirror and a step of 0.005 to the
    // right, the centre's X grows by 5. Y is subtracted because device Y runs downwards.
    TDPoint center = projection->Forward(worldCenter_);
    center.X += direction.X * step;
    center.Y -= direction.Y * step;
    SetWorldCenter(projection->Inverse(center));
}

// ---- Work log -----------------------------------------------------------------------

std::string MapFigureLogText(const TMapFigure& figure, const std::string& operation, const std::string& deviceName) {
    static const std::array<std::pair<const char*, const char*>, 3> captions{{
        {"rasterize", kMapFigureLogRasterize},
        {"print", kMapFigureLogPrint},
        {"copy", kMapFigureLogCopy},
    }};
    // An operation missing from the table is logged under its own name.
    std::string caption = operation;
    for (const auto& [name, text] : captions)
        if (operation == name) caption = text;
    TFormatSettings fs = UserFormatSettings();
    // Fixes the decimal separator, so log lines do not vary with the user's regional settings.
    fs.DecimalSeparator = '.';
    const double scale = figure.ZoomScale();
    // The scale is logged as its denominator: 0.0002 gives 5000. A scale of 0 is written as "0" to
    // avoid the division.
    const std::string denominator = scale != 0 ? FloatToStr(1 / scale, fs) : std::string("0");
    const TDRect r = figure.Rect();
    return Format(std::string(kMapFigureLogFormat) + " \"%s\"",
                  {caption, figure.WorldCenter().X, figure.WorldCenter().Y, denominator, r.Width() * 1000,
                   r.Height() * 1000, deviceName},
                  fs);
}

void TMapFigure::LogOutput(const std::string& operation, const std::string& deviceName) {
    TProjectMapWindow* window = window_.data();
    TProjectView* view = window ? window->ProjectView() : nullptr;
    TGisDatabase* database = view ? view->Database() : nullptr;
    // Nothing is logged without an active database, and the output goes on regardless.
    if (!database || !database->Active()) return;
    const std::string text = MapFigureLogText(*this, operation, deviceName);
    // A failed write is the database client's to handle; it never fails the output.
    try {
        // A two-element array: the operation at index 0 and the device at index 1. It carries the
        // raw operation name, while the text holds the readable caption.
        const VarArrayBound bound{0, 1};
        Variant parameters = Variant::CreateArray(varVariant, std::span(&bound, 1));
        parameters.SetElement(std::array<int32_t, 1>{0}, Variant(operation));
        parameters.SetElement(std::array<int32_t, 1>{1}, Variant(deviceName));
        database->DbClient().WriteLog(operation, text, parameters);
    } catch (const std::exception& error) {
        LogException(error, "TMapFigure.LogOutput");
    }
}

// ---- Start-up -----------------------------------------------------------------------

void InitGisFiguresUnit() {
    // Must run before the map properties are used. The test skips resolving on a repeated call,
    // but the type registration is called each time.
    if (pnMapVisible == 0) LangStrings().ResolveIDs(kMapFigurePropNames);
    RegisterGisFigureTypes();
}

} // namespace korvo

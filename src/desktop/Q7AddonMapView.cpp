// The add-on map view (see the header).
#include "desktop/Q7AddonMapView.h"

#include <cmath>
#include <cstring>
#include <numbers>

#include "desktop/GisDataObjects.h"
#include "desktop/Q7AddonLists.h"
#include "desktop/Q7AddonRecords.h"
#include "editing/Cursors.h"
#include "editing/ProjectMapWindows.h"
#include "figures/ObjProps.h"
#include "geometry/Complex.h"
#include "model/GisDatabases.h"
#include "model/MapObjectsClients.h"
#include "model/SelectedObjects.h"
#include "platform/CodePages.h"
#include "platform/Exceptions.h"
#include "platform/gdi/Canvas.h"
#include "platform/gdi/Metafiles.h"
#include "render/DeviceInfos.h"
#include "render/GraphicUtils.h"
#include "render/GraphicUtilsDevPoints.h"

namespace korvo {

namespace {

// Lets add-ons drive the map window: selection, zoom, cursors, editors, coordinate conversion and
// drawing. The COM face converts arguments and guards each call that can fail; the service asks
// the host for the window at the time of the call and raises when there is none, save in
// ShowStatus, which then does nothing. Editors are wrapped in proxies listed in proxies_, and
// later calls find them there by their pointer, so an editor must be added before it is activated,
// timed or removed. Drawings borrow the window's canvas through a guard object that gives it back.
constexpr double RadiansToDegrees = 57.295779513082320877;
constexpr int32_t LastPenMode = int32_t(TPenMode::pmNotXor);

uint8_t CheckedPenMode(int32_t mode) {
    // Checked before the cast to a byte, which would wrap: 256 would become 0 and pass for a valid
    // mode.
    if (mode < 0 || mode > LastPenMode) throw ERangeError("Range check error");
    return uint8_t(mode);
}

// The clear brush of the drawings without one.
TBrushInfo ClearBrush() {
    TBrushInfo brush;
    brush.Style = uint8_t(TBrushStyle::bsClear);
    return brush;
}

// A zero-terminated windows-1251 text as UTF-8; nil is empty.
std::string AddonCText(const char* text) {
    // The null test must come first, as strlen reads through the pointer.
    return text ? Cp1251ToUtf8(std::string_view(text, std::strlen(text))) : std::string();
}

// The canvas of the map window, given back when the drawing ends.
class TMapViewCanvas {
public:
    explicit TMapViewCanvas(TQ7MapView& view) : view_(view), canvas_(view.GetCanvas()) {}
    // Runs on an early return or an exception too, so each canvas taken is given back once.
    ~TMapViewCanvas() { view_.ReleaseCanvas(canvas_); }
    // A copy would give the same canvas back a second time.
    TMapViewCanvas(const TMapViewCanvas&) = delete;
    TMapViewCanvas& operator=(const TMapViewCanvas&) = delete;
    TCanvas& operator*() const noexcept { return canvas_; }

private:
    TQ7MapView& view_;
    TCanvas& canvas_;
};

// A device context deleted with its owner.
struct TScreenDC {
    HDC Handle = CreateScreenDC();
    ~TScreenDC() { DeleteDC(Handle); }
};

// A font object deleted with its owner.
struct TFontHandle {
    HFONT Handle;
    ~TFontHandle() {
        // The handle may be null, since creating a font can fail; the users of this type test it
        // themselves.
        if (Handle) DeleteObject(Handle);
    }
};

// ---------------------------------------------------------------------------
// The COM face

class IQ7MapViewImp final : public TQ7ServiceImp<TQ7MapView, IQ7MapView> {
public:
    using TQ7ServiceImp::TQ7ServiceImp;

    HRESULT IsSelected(const TQ7Text& id, int32_t* selected) override {
        // Selected is answered as -1, not 1, so add-ons must compare with zero.
        return Run([&] { AddonOut(selected) = service_.IsSelected(ShortStringToText(id)) ? -1 : 0; },
                   [&] { ClearAddonOut(selected); });
    }
    HRESULT SelectOnly(const TQ7Text& id) override {
        return Run([&] { service_.SelectOnly(ShortStringToText(id)); });
    }
    HRESULT AddToSelection(const TQ7Text& id) override {
        return Run([&] { service_.AddToSelection(ShortStringToText(id)); });
    }
    HRESULT ToggleSelection(const TQ7Text& id) override {
        return Run([&] { service_.ToggleSelection(ShortStringToText(id)); });
    }
    HRESULT RemoveFromSelection(const TQ7Text& id) override {
        return Run([&] { service_.RemoveFromSelection(ShortStringToText(id)); });
    }
    HRESULT ClearSelection() override {
        return Run([&] { service_.ClearSelection(); });
    }
    HRESULT ZoomToSelection() override {
        return Run([&] { service_.ZoomToSelection(); });
    }
    HRESULT GetSelection(IQ7IDsList** ids) override {
        return Run([&] { AddonOut(ids) = service_.GetSelection().Detach(); }, [&] { ClearAddonOut(ids); });
    }
    HRESULT SetZoomScale(double scale) override {
        return Run([&] { service_.SetZoomScale(scale); });
    }
    HRESULT GetZoomScale(double* scale) override {
        return Run([&] { AddonOut(scale) = service_.GetZoomScale(); }, [&] { ClearAddonOut(scale); });
    }
    HRESULT RegisterCursor(uint32_t cursor, int32_t* cursorID) override {
        return Run([&] { AddonOut(cursorID) = service_.RegisterCursor(cursor); }, [&] { ClearAddonOut(cursorID); });
    }
    HRESULT SetCursor(int32_t cursorID) override {
        return Run([&] { service_.SetCursor(cursorID); });
    }
    HRESULT GetCursor(int32_t* cursorID) override {
        return Run([&] { AddonOut(cursorID) = service_.GetCursor(); }, [&] { ClearAddonOut(cursorID); });
    }
    HRESULT SetActiveEditor(IQ7Editor* editor) override {
        return Run([&] { service_.SetActiveEditor(editor); });
    }
    HRESULT SetEditorTimer(IQ7Editor* editor, int32_t interval) override {
        return Run([&] { service_.SetEditorTimer(editor, interval); });
    }
    HRESULT GetDispatchState(int32_t* state) override {
        return Run([&] { AddonOut(state) = service_.GetDispatchState(); }, [&] { ClearAddonOut(state); });
    }
    HRESULT AddEditor(IQ7Editor* editor) override {
        return Run([&] { service_.AddEditor(editor); });
    }
    HRESULT RemoveEditor(IQ7Editor* editor) override {
        return Run([&] { service_.RemoveEditor(editor); });
    }
    // Succeeds without doing anything and needs no window.
    HRESULT Reserved(int32_t) override { return S_OK; }
    HRESULT Invalidate() override {
        // Even these one-line calls go through Window(), so without a map window the add-on gets
        // an error result.
        return Run([&] { service_.Window().Invalidate(); });
    }
    HRESULT InvalidateWorldRect(const TQ7Rect& rect) override {
        return Run([&] { service_.InvalidateWorldRect(rect); });
    }
    HRESULT ScrollBy(int32_t dx, int32_t dy) override {
        return Run([&] { service_.Window().ScrollBy(dx, dy); });
    }
    HRESULT GetVisibleWorldRect(TQ7Rect* rect) override {
        return Run([&] { AddonOut(rect) = service_.GetVisibleWorldRect(); }, [&] { ClearAddonOut(rect); });
    }
    HRESULT ZoomToWorldRect(const TQ7Rect& rect) override {
        return Run([&] { service_.Window().MapNavigator().ZoomToFitWorldRect(RectFromAddon(rect)); });
    }
    HRESULT ZoomIn() override {
        return Run([&] { service_.Window().MapNavigator().ZoomIn(); });
    }
    HRESULT ZoomOut() override {
        return Run([&] { service_.Window().MapNavigator().ZoomOut(); });
    }
    HRESULT ZoomToProjectArea() override {
        return Run([&] { service_.Window().ZoomToProjectArea(); });
    }
    HRESULT SetEventHandled() override {
        return Run([&] { service_.SetEventHandled(); });
    }
    HRESULT ShowStatus(int32_t, const TQ7Text& text) override {
        return Run([&] { service_.ShowStatus(ShortStringToText(text)); });
    }
    HRESULT WorldToDevice(const TQ7Point& point, int32_t* x, int32_t* y) override {
        return Run(
            [&] {
                // The point is computed whole before either output is written; on a failure both
                // are cleared.
                const TPoint p = service_.Window().DeviceInfo().WorldToDevice(PointFromAddon(point));
                AddonOut(x) = p.X;
                AddonOut(y) = p.Y;
            },
            [&] { ClearAddonOut(x), ClearAddonOut(y); });
    }
    HRESULT DeviceToWorld(int32_t x, int32_t y, TQ7Point* point) override {
        return Run([&] { AddonOut(point) = PointToAddon(service_.Window().DeviceInfo().DeviceToWorld({x, y})); },
                   [&] { ClearAddonOut(point); });
    }
    HRESULT WorldLengthToDevice(double length, int32_t* pixels) override {
        return Run(
            [&] {
                // The length is converted at the window's current zoom scale, so the same length
                // gives another pixel count after zooming. DeviceToWorldLength uses the same scale
                // and so is its counterpart.
                AddonOut(pixels) =
                    service_.Window().DeviceInfo().WorldLengthToDevice(length, service_.GetZoomScale());
            },
            [&] { ClearAddonOut(pixels); });
    }
    HRESULT DeviceToWorldLength(int32_t pixels, double* length) override {
        return Run(
            [&] {
                AddonOut(length) =
                    service_.Window().DeviceInfo().DeviceToWorldLength(pixels, service_.GetZoomScale());
            },
            [&] { ClearAddonOut(length); });
    }
    HRESULT WorldRectToDevice(const TQ7Rect& rect, TQ7DeviceRect* deviceRect) override {
        return Run(
            [&] {
                const TRect r = service_.Window().DeviceInfo().WorldRectToDeviceRect(RectFromAddon(rect));
                AddonOut(deviceRect) = {r.Left, r.Top, r.Right, r.Bottom};
            },
            [&] { ClearAddonOut(deviceRect); });
    }
    HRESULT DeviceRectToWorld(const TQ7DeviceRect& deviceRect, TQ7Rect* rect) override {
        return Run(
            [&] {
                const TRect r{deviceRect.Left, deviceRect.Top, deviceRect.Right, deviceRect.Bottom};
                AddonOut(rect) = RectToAddon(service_.Window().DeviceInfo().DeviceRectToWorldRect(r));
            },
            [&] { ClearAddonOut(rect); });
    }
    HRESULT DrawPolyline(int32_t mode, const TQ7Pen& pen, const TQ7Point* points, int32_t count) override {
        // The null brush makes DrawPoints leave the line open and unfilled; DrawPolygon passes one
        // and gets a closed figure.
        return Run([&] { service_.DrawPoints(mode, pen, nullptr, points, count); });
    }
    HRESULT DrawPolygon(int32_t mode, int32_t, const TQ7Pen& pen, const TQ7Brush& brush, const TQ7Point* points,
                        int32_t count) override {
        return Run([&] { service_.DrawPoints(mode, pen, &brush, points, count); });
    }
    HRESULT DrawArc(int32_t mode, const TQ7Pen& pen, const TQ7Point& start, const TQ7Point& end,
                    double convexity) override {
        return Run([&] { service_.DrawArc(mode, pen, start, end, convexity); });
    }
    HRESULT DrawContour(int32_t mode, int32_t, const TQ7Pen& pen, const TQ7Brush& brush,
                        IQ7Contour* contour) override {
        return Run([&] { service_.DrawContour(mode, pen, brush, contour); });
    }
    HRESULT DrawGrabHandle(const TQ7Point& point, int32_t kind) override {
        return Run([&] { service_.DrawGrabHandle(point, kind); });
    }
    HRESULT DrawText(int32_t mode, const TQ7Font& font, const TQ7Point& start, const TQ7Point& end,
                     const char* text) override {
        return Run([&] { service_.DrawText(mode, font, start, end, text); });
    }
    HRESULT GetTextSize(const TQ7Font& font, const char* text, TQ7Point* size) override {
        return Run([&] { AddonOut(size) = service_.GetTextSize(font, text); }, [&] { ClearAddonOut(size); });
    }
    HRESULT GetAxisAngles(double* xAngle, double* yAngle) override {
        return Run([&] { service_.GetAxisAngles(AddonOut(xAngle), AddonOut(yAngle)); },
                   [&] { ClearAddonOut(xAngle), ClearAddonOut(yAngle); });
    }
    HRESULT GetMapImage(const TQ7Point& centre, double scale, double xAngle, double yAngle, int32_t width,
                        int32_t height, uint32_t backColor, int32_t resolutionX, int32_t resolutionY,
                        IDataObject** data) override {
        return Run(
            [&] {
                AddonOut(data) = service_
                                     .GetMapImage(centre, scale, xAngle, yAngle, width, height, backColor,
                                                  resolutionX, resolutionY)
                                     .Detach();
            },
            [&] { ClearAddonOut(data); });
    }

private:
    // This overload is for calls with outputs: clear runs when work fails, so the add-on does not
    // read a stale value.
    template <class Work, class Clear>
    HRESULT Run(Work&& work, Clear&& clear) noexcept {
        return AddonGuard(MapViewSourceText, std::forward<Work>(work), std::forward<Clear>(clear));
    }
    template <class Work>
    HRESULT Run(Work&& work) noexcept {
        return AddonGuard(MapViewSourceText, std::forward<Work>(work));
    }
};

} // namespace

// ---------------------------------------------------------------------------
// TQ7MapView

TQ7MapView::TQ7MapView(IUnknown* outer, TAddonHost& host, TQ7MapProject& project)
    : TQ7AddonService(outer), host_(host), project_(project) {
    // The face gets a reference to this object and is made in the body, after host_ and project_
    // are set.
    SetImplementation(std::make_unique<IQ7MapViewImp>(outer, *this));
}

TQ7MapView::~TQ7MapView() {
    // Detaching comes first and needs the list. Whatever is still listed afterwards must forget
    // it, because proxies_ dies with this object.
    RemoveAllEditors();
    // Proxies still held elsewhere (a context item) outlive the list.
    for (TEditorProxy* proxy : proxies_) proxy->ForgetList();
}

// The one place that tests for a missing window. Callers get a reference and need no test of their
// own, but must expect the exception.
TProjectMapWindow& TQ7MapView::Window() const {
    TProjectMapWindow* window = host_.MapWindow();
    if (!window) throw Exception(AddonNoMapWindowText);
    return *window;
}

TDeviceInfo& TQ7MapView::Device() const {
    return Window().DeviceInfo();
}

// Like Window(), but for the selection: null from the host becomes the same "no map window" error.
TSelectedObjectList& TQ7MapView::Selection() const {
    TSelectedObjectList* selection = host_.SelectedObjects();
    if (!selection) throw Exception(AddonNoMapWindowText);
    return *selection;
}

TEditorProxy& TQ7MapView::FindEditor(IQ7Editor* editor) const {
    // Editors are told apart by pointer, so an add-on must pass the same interface pointer it
    // added. A null editor matches nothing and ends in the exception.
    for (TEditorProxy* proxy : proxies_)
        if (editor && proxy->Editor() == editor) return *proxy;
    throw Exception(AddonUnknownEditorText);
}

TCanvas& TQ7MapView::GetCanvas() {
    return Window().GetPaintCanvas();
}

void TQ7MapView::RemoveAllEditors() {
    // Goes from the back and reads the size again at each step, because a detach may take more
    // than one proxy off the list. If the fourth of four takes another with it, two are left, so i
    // = 3 is skipped and the walk goes on at 2.
    for (size_t i = proxies_.size(); i > 0; --i)
        if (i <= proxies_.size()) DetachEditor(proxies_[i - 1]);
}

bool TQ7MapView::IsSelected(const std::string& id) {
    return Selection().IsSelected(id);
}

void TQ7MapView::ActivateObjectLayer(const std::string& id) {
    // The layer is looked up from the object's ID in the database, so the object need not be
    // selected or visible.
    project_.ActivateLayer(host_.Database().MapObjects().GetObjectLayerID(id));
}

void TQ7MapView::SelectOnly(const std::string& id) {
    // Comes before the selection is touched: if the layer cannot be found or activated, the old
    // selection is still whole.
    ActivateObjectLayer(id);
    TSelectedObjectList& selection = Selection();
    // Brackets the clear and the add as one update of the selection. EndUpdate must be reached on
    // both paths, hence the catch that calls it and rethrows. If Add throws, the old selection has
    // already been cleared.
    selection.BeginUpdate();
    try {
        selection.Clear(0);
        selection.Add(id, -1, 0);
    } catch (...) {
        selection.EndUpdate();
        throw;
    }
    selection.EndUpdate();
}

void TQ7MapView::AddToSelection(const std::string& id) {
    ActivateObjectLayer(id);
    Selection().Add(id, -1, 0);
}

void TQ7MapView::ToggleSelection(const std::string& id) {
    // Only the adding branch makes the object's layer active; deselecting leaves the active layer
    // as it was.
    if (Selection().IsSelected(id))
        Selection().Remove(id, 0);
    else
        AddToSelection(id);
}

void TQ7MapView::RemoveFromSelection(const std::string& id) {
    Selection().Remove(id, 0);
}

void TQ7MapView::ClearSelection() {
    Selection().Clear(0);
}

void TQ7MapView::ZoomToSelection() {
    Geomet::TDRect bounds;
    TProjectMapWindow& window = Window();
    // With no bounds to show, for instance when nothing is selected, the view stays where it is
    // and the call still succeeds.
    if (window.GetSelectionBounds(false, bounds)) window.MapNavigator().FitWorldBounds(bounds, 1);
}

ComPtr<IQ7IDsList> TQ7MapView::GetSelection() {
    const ComPtr<IQ7IDsListImp> list(new IQ7IDsListImp);
    const TSelectedObjectList& selection = Selection();
    // IDs are listed in the selection's own order; an empty selection gives an empty list, not
    // null.
    for (int32_t i = 0; i < selection.GetCount(); ++i) list->Append(selection.GetItem(i).ObjectID);
    return list;
}

void TQ7MapView::SetZoomScale(double scale) {
    TEditWindowNavigator& navigator = Window().MapNavigator();
    // Navigates to the current centre, so only the scale changes.
    navigator.Navigate(navigator.GetCenter(), false, scale);
}

double TQ7MapView::GetZoomScale() {
    return Window().MapNavigator().GetZoomScale();
}

int32_t TQ7MapView::RegisterCursor(uint32_t handle) {
    // Each call takes a new number, even for a handle registered before. The number is what
    // SetCursor expects, not the handle.
    const TCursor number = AllocCursorNumbers(1);
    SetScreenCursor(number, CursorOfHandle(handle));
    return number;
}

void TQ7MapView::SetCursor(int32_t cursorID) {
    Window().SetCursor(TCursor(cursorID));
}

int32_t TQ7MapView::GetCursor() {
    // Read as a signed 16-bit value, so a number with the top bit set comes back negative: 65525
    // is answered as -11.
    return int16_t(Window().GetCursor());
}

void TQ7MapView::SetActiveEditor(IQ7Editor* editor) {
    TProjectMapWindow& window = Window();
    // Null leaves the window without an active editor. An unknown editor raises in FindEditor,
    // before the window is changed.
    window.SetActiveEditor(editor ? &FindEditor(editor) : nullptr);
}

void TQ7MapView::SetEditorTimer(IQ7Editor* editor, int32_t interval) {
    FindEditor(editor).SetTimerInterval(interval);
}

int32_t TQ7MapView::GetDispatchState() {
    const TEditorDispatchState state = Window().DispatchState();
    // This state has no code in the add-on interface, so it is answered as an error rather than
    // passed on as a number.
    if (state == edsLastPass) throw Exception(AddonBadCodeText);
    return state;
}

void TQ7MapView::AddEditor(IQ7Editor* editor) {
    // Fetched first, so that without a window no proxy is made.
    TProjectMapWindow& window = Window();
    // The proxy is given the list in which FindEditor later looks for it. The local pointer keeps
    // it alive during AddEditor and then lets go, so from there on it lives by the references
    // others hold.
    const ComPtr<TEditorProxy> proxy(new TEditorProxy(editor, proxies_));
    window.AddEditor(proxy.Get());
}

void TQ7MapView::RemoveEditor(IQ7Editor* editor) {
    // An editor that was not added raises here. The window knows the proxy, not the add-on's
    // editor, so the proxy is what must be removed.
    TEditorProxy& proxy = FindEditor(editor);
    Window().RemoveEditor(&proxy);
}

void TQ7MapView::InvalidateWorldRect(const TQ7Rect& rect) {
    TProjectMapWindow& window = Window();
    // The window invalidates in paper coordinates, so the world rectangle goes through the
    // projection first.
    window.InvalidatePaperRect(window.DeviceInfo().Projection().ForwardRect(RectFromAddon(rect)));
}

TQ7Rect TQ7MapView::GetVisibleWorldRect() {
    const TDeviceInfo& device = Device();
    // The way back from InvalidateWorldRect: the paper bounds are taken through the inverse
    // projection.
    return RectToAddon(device.Projection().InverseRect(device.PaperBounds()));
}

void TQ7MapView::SetEventHandled() {
    TProjectMapWindow& window = Window();
    // In the pre-pass the call is ignored without an error, so an add-on cannot mark the event
    // handled at that stage.
    if (window.DispatchState() != edsPrePass) window.SetHandled(true);
}

void TQ7MapView::ShowStatus(const std::string& text) {
    // A status text is not worth a failure: without a window it is dropped, so this does not use
    // Window().
    if (TProjectMapWindow* window = host_.MapWindow()) window->ShowStatus(&statusSender_, text);
}

void TQ7MapView::DrawPoints(int32_t mode, const TQ7Pen& pen, const TQ7Brush* brush, const TQ7Point* points,
                            int32_t count) {
    // Mode, pen and brush are converted before the canvas is taken, so a bad mode fails with
    // nothing drawn.
    const TPenInfo paintPen = PenRecordToPaintPen(pen, CheckedPenMode(mode));
    const TBrushInfo paintBrush = brush ? BrushRecordToPaintBrush(*brush) : ClearBrush();
    // A null pointer is accepted together with a count of 0, which draws nothing; a negative
    // count, or points missing for a positive one, raises.
    if (count < 0 || (count > 0 && !points)) throw Exception("Неверный список точек");
    const TDeviceInfo& device = Device();
    const TMapViewCanvas canvas(*this);
    const TAcquiredDevPoints devPoints = AcquireDevPoints();
    // The buffer is acquired, not made here, so it is emptied before any point goes in.
    devPoints->Clear();
    if (count == 0) return;
    devPoints->FlushPart();
    for (int32_t i = 0; i < count; ++i) devPoints->Current().AddPoint(device.WorldToDevice(PointFromAddon(points[i])), 1);
    // The brush decides the figure: three points with one make a triangle, without one two joined
    // segments.
    devPoints->Current().SetClosed(brush != nullptr);
    devPoints->Finish();
    devPoints->Paint(*canvas, device.DeviceRect(), paintPen, paintBrush, GetZoomScale(), device.BaseScaleX());
}

void TQ7MapView::DrawArc(int32_t mode, const TQ7Pen& pen, const TQ7Point& start, const TQ7Point& end,
                         double convexity) {
    const TPenInfo paintPen = PenRecordToPaintPen(pen, CheckedPenMode(mode));
    const TMapViewCanvas canvas(*this);
    TPaintParams params;
    InitEditWindowPaintParams(Window(), params);
    // Set after the window's parameters are filled in, so that the filling cannot replace the
    // borrowed canvas.
    params.Canvas = &*canvas;
    const ContoursAndComplex::TBorrowedContour contour;
    // The contour needs its start point first, as ArcTo gives just the end and the convexity.
    contour->MoveTo(PointFromAddon(start));
    contour->ArcTo(PointFromAddon(end), convexity);
    // The clear brush keeps the arc a bare line, with no fill between its ends.
    PaintParamsDrawWorldContour(params, *contour, paintPen, ClearBrush());
}

void TQ7MapView::DrawContour(int32_t mode, const TQ7Pen& pen, const TQ7Brush& brush, IQ7Contour* contour) {
    const TPenInfo paintPen = PenRecordToPaintPen(pen, CheckedPenMode(mode));
    const TBrushInfo paintBrush = BrushRecordToPaintBrush(brush);
    const TMapViewCanvas canvas(*this);
    TPaintParams params;
    InitEditWindowPaintParams(Window(), params);
    params.Canvas = &*canvas;
    // Converted while the canvas is held; if it throws, the guard object still gives the canvas
    // back.
    const auto program = ContourFromAddon(contour);
    PaintParamsDrawWorldContour(params, *program, paintPen, paintBrush);
}

void TQ7MapView::DrawGrabHandle(const TQ7Point& point, int32_t kind) {
    // Converted to device coordinates before the canvas is taken, so a missing window fails here.
    const TPoint at = Device().WorldToDevice(PointFromAddon(point));
    const TMapViewCanvas canvas(*this);
    // The namespace is needed: inside this class the plain name finds the member, which hides the
    // drawing function.
    korvo::DrawGrabHandle(*canvas, at, kind);
}

void TQ7MapView::DrawText(int32_t mode, const TQ7Font& font, const TQ7Point& start, const TQ7Point& end,
                          const char* text) {
    // The mode goes straight to SetROP2, whose codes run from R2_BLACK (1) to R2_WHITE (16). The
    // other drawings take pen modes counted from 0, so CheckedPenMode does not fit here.
    if (mode < R2_BLACK || mode > R2_WHITE) throw ERangeError("Range check error");
    const TDeviceInfo& device = Device();
    const TFontInfo info = FontFromAddon(font);
    const double zoomScale = GetZoomScale();
    LOGFONT logFont = FontInfoToLogFont(info, zoomScale, device.BaseScaleX());
    // The text is too small to see at this scale. It must stop here, because GDI takes a height of
    // 0 as its default height and would draw full-size letters.
    if (logFont.lfHeight == 0) return;
    const Geomet::TDPoint from = device.Projection().Forward(PointFromAddon(start));
    const Geomet::TDPoint to = device.Projection().Forward(PointFromAddon(end));
    // Equal points give no direction for the text, so nothing is drawn.
    if (from == to) return;
    Geomet::TCoordSys axes;
    axes.InitPoints(from, to);
    // GDI wants tenths of a degree while the angle is in radians: a quarter turn, about 1.5708,
    // gives 900. The angle is measured between projected points, so it follows the map's rotation.
    logFont.lfEscapement = int32_t(std::lround(double(axes.GetAngle()) * 180 / 3.1415926535897932385 * 10));
    const TFontHandle handle{CreateFontIndirect(logFont)};
    if (!handle.Handle) return;
    const TMapViewCanvas canvas(*this);
    // The font settings come first, then the orientation and colour, which would be overwritten if
    // set before this call.
    ApplyFontInfoToCanvas(info, *canvas, zoomScale, device.BaseScaleX());
    (*canvas).Font().Orientation = logFont.lfEscapement;
    (*canvas).Font().Color = info.Color;
    const HDC dc = (*canvas).Handle();
    SetROP2(dc, mode);
    // Keeps the map visible between the letters instead of filling their background.
    SetBkMode(dc, TRANSPARENT);
    // The start point marks the bottom of the text, so the letters stand on it.
    SetTextAlign(dc, TA_BOTTOM);
    // The start was already projected to paper, so only the step from paper to device is left.
    const TPoint at = device.PaperToDevice(from);
    (*canvas).TextOut(at.X, at.Y, AddonCText(text));
}

TQ7Point TQ7MapView::GetTextSize(const TQ7Font& font, const char* text) {
    const TScreenDC screen;
    // Dots per inch over metres per inch: 96 dots give about 3780 pixels per metre.
    const double pixelsPerMetre = GetDeviceCaps(screen.Handle, LOGPIXELSX) / 0.0254;
    const TFontInfo info = FontFromAddon(font);
    LOGFONT logFont = FontInfoToLogFont(info, font.ForZoomScale, pixelsPerMetre);
    // A LOGFONT height may be negative, which asks for character height, so the size is taken
    // without its sign.
    const int32_t height = std::abs(logFont.lfHeight);
    // Both values are divisors below, so a zero in either is answered with an empty size.
    if (height == 0 || font.ForZoomScale == 0) return {0, 0};
    // Measuring is in whole pixels, so the font is enlarged to about 1000 pixels to keep rounding
    // small. A height of -10 gives g = 100 and becomes -1000, keeping its sign.
    const double g = 1000.0 / height;
    logFont.lfHeight = int32_t(std::lround(logFont.lfHeight * g));
    const TFontHandle handle{CreateFontIndirect(logFont)};
    if (!handle.Handle) throw Exception("Ошибка при создании шрифта");
    const HGDIOBJ old = SelectObject(screen.Handle, handle.Handle);
    TPoint size;
    // The result is kept and tested later, so that the old font is selected back on the failing
    // path too; a font must not be deleted while a device context holds it.
    const bool measured = GetTextExtentPoint32(screen.Handle, AddonCText(text), size);
    SelectObject(screen.Handle, old);
    if (!measured) throw Exception("Ошибка при измерении текста");
    // Undoes each enlargement in turn: pixels to metres, then g, then the zoom scale. A width of
    // 2000 pixels at 96 dots per inch, with g = 100 and a scale of 0.001, gives about 5.29.
    return {size.X / pixelsPerMetre / g / font.ForZoomScale, size.Y / pixelsPerMetre / g / font.ForZoomScale};
}

void TQ7MapView::GetAxisAngles(double& xAngle, double& yAngle) {
    const TMatrixProjectionNavigator& navigator = Window().MapNavigator();
    xAngle = navigator.XAngle() * RadiansToDegrees;
    // The Y axis is a quarter turn from X, on the other side when mirrored: an X angle of 30 gives
    // 120, or -60 with the mirror. Results are not brought into 0 to 360.
    yAngle = navigator.YMirror() ? xAngle - 90 : xAngle + 90;
}

ComPtr<IDataObject> TQ7MapView::GetMapImage(const TQ7Point& centre, double scale, double xAngle, double yAngle,
                                            int32_t width, int32_t height, uint32_t backColor, int32_t resolutionX,
                                            int32_t resolutionY) {
    TMapImageParams params;
    params.Centre = PointFromAddon(centre);
    params.Scale = scale;
    params.XAngle = xAngle;
    params.YAngle = yAngle;
    params.Width = width;
    params.Height = height;
    params.BackColor = backColor;
    params.ResolutionX = resolutionX;
    params.ResolutionY = resolutionY;
    // The image is made from these parameters and the project view. Window() is not called, so
    // this needs no open map window, and the window's own centre and scale are not read here.
    return ComPtr<IDataObject>(new IMapImageDataObject(params, host_.ProjectView()));
}

} // namespace korvo

// The project map window: the reactions to view operations and map-image
// notifications, the joining of map image and editors, scroll bars and the
// saved view state. See ProjectMapWindows.h.
#include "editing/ProjectMapWindows.h"

#include <QResizeEvent>
#include <QScrollBar>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <limits>
#include <thread>
#include <vector>

#include "base/AClasses.h"
#include "base/ApplicationTypeLibs.h"
#include "base/Prefs.h"
#include "baseui/VirtualKeys.h"
#include "editing/KorvoOptions.h"
#include "editing/LayerEditors.h"
#include "editing/RasterMapEditors.h"
#include "model/Areas.h"
#include "model/GisDatabases.h"
#include "model/KorvoEventSources.h"
#include "model/Layers.h"
#include "model/MapImagePainters.h"
#include "model/MapObjects.h"
#include "model/MapObjectsClients.h"
#include "model/Maps.h"
#include "model/ProjectViews.h"
#include "model/Projects.h"
#include "model/SelectedObjects.h"
#include "model/SemAccess.h"
#include "model/Shapes.h"
#include "model/Styles.h"
#include "model/Themes.h"
#include "platform/RunTimeErrors.h"
#include "platform/gdi/Canvas.h"
#include "remote/DbClients.h"
#include "render/DeviceInfos.h"
#include "render/PaintSurfaces.h"
#include "render/Projections.h"
#include "render/RasterFileProviders.h"

namespace korvo {

namespace {

// A rectangle whose four coordinates are all practically zero serves as the marker for "no
// particular place"; InvalidateWorldRect and MapImageChanged answer it with a full repaint. An
// empty rectangle elsewhere, such as a point at (5, 5), doesn't count.
bool MapWindowIsZeroRect(const Geomet::TDRect& r) {
    constexpr double eps = 1e-15;
    return std::fabs(r.X1) < eps && std::fabs(r.Y1) < eps && std::fabs(r.X2) < eps && std::fabs(r.Y2) < eps;
}

// Half to even; ERangeError outside 32 bits.
int32_t MapWindowRound(double value) {
    // In the default rounding mode ties go to the even neighbour: 2.5 gives 2 and 3.5 gives 4.
    const double rounded = std::nearbyint(value);
    // The range test is written as a negated "inside" so that NaN, which fails both comparisons,
    // raises as well instead of reaching the cast.
    if (!(rounded >= std::numeric_limits<int32_t>::min() && rounded <= std::numeric_limits<int32_t>::max()))
        RaiseRangeError();
    return static_cast<int32_t>(rounded);
}

// The columns are indexed directly by TMapScrollRequest, so they must stay in the order line up,
// line down, page up, page down; the row is the horizontal flag.
constexpr uint16_t kMapScrollKeys[2][4] = {
    {VK_UP, VK_DOWN, VK_PRIOR, VK_NEXT},   // vertical
    {VK_LEFT, VK_RIGHT, VK_HOME, VK_END},  // horizontal
};

// SaveViewState and RestoreViewState share these four keys. Renaming one cuts the window off from
// values stored under the former name.
const char* const kViewCenterKey = "ViewCenter";
const char* const kViewZoomScaleKey = "ViewZoomScale";
const char* const kViewAngleKey = "ViewAngle";
const char* const kViewYMirrorKey = "ViewYMirror";

// Waits without handling messages, sleeping in short slices instead of
// spinning; the total is the same.
void MapWindowSleepInSlices(int32_t milliseconds) {
    using Clock = std::chrono::steady_clock;
    // The last slice is cut to the time left: 25 ms is slept as 10, 10 and 5. A negative time
    // counts as 0 and returns at once.
    constexpr auto slice = std::chrono::milliseconds(10);
    const Clock::time_point deadline = Clock::now() + std::chrono::milliseconds(std::max(milliseconds, 0));
    for (Clock::time_point now = Clock::now(); now < deadline; now = Clock::now())
        std::this_thread::sleep_for(std::min<Clock::duration>(slice, deadline - now));
}

} // namespace

// Expresses the visible rectangle v as page and position on a bar whose full length,
// kMapScrollRange, stands for the area a. Both are in paper coordinates, and a needs a width and a
// height because both divide. With a from 0 to 200 and v from 50 to 100 across, page and position
// are each a quarter of the range. ScrollToThumb does the reverse.
void ComputeMapScrollInfos(const Geomet::TDRect& a, const Geomet::TDRect& v, TMapScrollInfo& horz,
                           TMapScrollInfo& vert) {
    const double unitX = a.Width() / kMapScrollRange;
    const double unitY = a.Height() / kMapScrollRange;
    // A view wider than the area gets the full range as its page, which leaves the bar no travel
    // in UpdateScrollbars. The position isn't limited here: it turns negative when the view starts
    // left of the area.
    horz.Page = a.Width() >= v.Width() ? MapWindowRound(v.Width() / unitX) : kMapScrollRange;
    horz.Position = MapWindowRound((v.X1 - a.X1) / unitX);
    vert.Page = a.Height() >= v.Height() ? MapWindowRound(v.Height() / unitY) : kMapScrollRange;
    // Paper Y grows upwards but the bar counts downwards, so the distance is taken between the top
    // edges. With a.Y2 = 100, a height of 100 and v.Y2 = 75 the position is a quarter of the
    // range.
    vert.Position = MapWindowRound((a.Y2 - v.Y2) / unitY);
}

uint16_t MapScrollRequestKey(bool horizontal, TMapScrollRequest request) {
    // Requests past msrPageDown have no key. The check also keeps the table index in bounds, and
    // ScrollRequest reads the 0 as "not a key request".
    if (request > msrPageDown) return 0;
    return kMapScrollKeys[horizontal ? 1 : 0][request];
}

// Picks the shapes to highlight: shapeIndex -1 means all of them, and a null visible means no
// filtering by style. The list comes back empty when the index matches no shape or the style of
// the wanted shape is hidden.
std::vector<int32_t> FlashShapeIndices(const TShapeList& shapes, int32_t shapeIndex, const TVisibleStyles* visible) {
    std::vector<int32_t> indices;
    for (int32_t i = 0; i < shapes.GetCount(); ++i) {
        if (shapeIndex != -1 && i != shapeIndex) continue;
        const TShape& shape = *shapes.GetShape(i);
        if (visible && !visible->Contains(shape.Style())) continue;
        indices.push_back(i);
    }
    return indices;
}

// ---- The script editors

IKorvoEventSource* TMapWindowEditors::Events() const {
    // The source is looked up anew for each event, so a change of project view takes effect at
    // once. Any missing link in the chain gives null, and the handlers below then do nothing.
    const auto* window = dynamic_cast<const TProjectMapWindow*>(Window());
    if (!window || !window->ProjectView() || !window->ProjectView()->Database()) return nullptr;
    return window->ProjectView()->Database()->EventSource();
}

// Wraps the canvas in a paint surface and passes it to the event handlers as an automation object.
// DrawOverlay reaches it with dragging set, Paint without; the flag only selects which event is
// fired.
void TMapWindowEditors::FirePaint(TCanvas& canvas, bool dragging) {
    IKorvoEventSource* events = Events();
    if (!events || !IsApplicationTypeLibAvailable()) return;
    // The static_cast is valid because Events() returned non-null, which it does only after its
    // dynamic_cast to this type succeeded.
    auto& window = static_cast<TProjectMapWindow&>(*Window());
    TPaintParams params;
    InitEditWindowPaintParams(window, params);
    // InitEditWindowPaintParams filled in the window's own canvas. It is replaced because the
    // caller may be drawing elsewhere, for instance into the buffer of PaintMap.
    params.Canvas = &canvas;
    const ComPtr<TKorvoPaintSurfaceWithRender> surface(
        new TKorvoPaintSurfaceWithRender(nullptr, params, zedtScreen, &window.Theme()));
    IDispatch* dispatch = static_cast<IKorvoPaintSurface*>(surface.Get());
    if (dragging)
        events->FireMapEditorsRepaintDragging(dispatch);
    else
        events->FireMapEditorsPaint(dispatch);
}

void TMapWindowEditors::DrawOverlay(TCanvas& canvas) {
    TEditor::DrawOverlay(canvas);
    FirePaint(canvas, true);
}

void TMapWindowEditors::Paint(TCanvas& canvas) {
    FirePaint(canvas, false);
}

void TMapWindowEditors::MouseDown(TMouseButton button, TShiftState shift, const TPoint& point) {
    if (IKorvoEventSource* events = Events()) events->FireMapEditorsMouseDown(button, shift, point.X, point.Y);
}

void TMapWindowEditors::MouseMove(TShiftState shift, const TPoint& point) {
    if (IKorvoEventSource* events = Events()) events->FireMapEditorsMouseMove(shift, point.X, point.Y);
}

void TMapWindowEditors::MouseUp(TMouseButton button, TShiftState shift, const TPoint& point) {
    if (IKorvoEventSource* events = Events()) events->FireMapEditorsMouseUp(button, shift, point.X, point.Y);
}

void TMapWindowEditors::KeyDown(uint16_t key, TShiftState shift) {
    if (IKorvoEventSource* events = Events()) events->FireMapEditorsKeyDown(key, shift);
}

void TMapWindowEditors::KeyUp(uint16_t key, TShiftState shift) {
    if (IKorvoEventSource* events = Events()) events->FireMapEditorsKeyUp(key, shift);
}

// ---- The subscriptions

struct TProjectMapWindow::TClients {
    // Both callbacks hold the window by reference, so the clients must not outlive it; the
    // destructor of the window drops them explicitly. The numeric source of a map-image
    // notification is reduced to local (0) or remote (anything else).
    TProjectViewNotifyClient view;
    TMapImageNotifyClient mapImage;
    TClients(TProjectMapWindow& window)
        : view([&window](TProjectView*, TProjectViewOperation operation, bool, const std::string& id) {
              window.ProjectViewChanged(operation, id);
          }),
          mapImage([&window](int32_t source, int32_t kind, const Geomet::TDRect& rect, const std::string& id) {
              window.MapImageChanged(source != 0, kind, id, rect);
          }) {}
};

// ---- Construction

TProjectMapWindow::TProjectMapWindow(QWidget* parent, TMessageQueue* queue)
    : TEditWindow(parent, queue), theme_(new TTheme()) {
    clients_ = std::make_unique<TClients>(*this);
    navigator_ = ComPtr<TMatrixProjectionNavigator>(new TMatrixProjectionNavigator());
    navigator_->SetZoomRectLook(true);
    AddEditor(navigator_.Get());
    layerEditor_ = static_cast<TLayerEditor*>(AddEditor(new TLayerEditor(theme_.Get(), navigator_.Get())));
    rasterMapEditor_ = static_cast<TRasterMapEditor*>(AddEditor(new TRasterMapEditor()));
    scriptEditors_ = static_cast<TMapWindowEditors*>(AddEditor(new TMapWindowEditors()));
    horzBar_ = new QScrollBar(Qt::Horizontal, this);
    vertBar_ = new QScrollBar(Qt::Vertical, this);
    for (QScrollBar* bar : {horzBar_, vertBar_}) {
        bar->setRange(0, kMapScrollRange);
        // Arrow and page clicks become requests that move the map by way of keys. Dragging the
        // thumb arrives as another action and falls to the default branch, so the map stays put
        // until the slider is released.
        connect(bar, &QScrollBar::actionTriggered, this, [this, bar](int action) {
            const bool horizontal = bar == horzBar_;
            switch (action) {
            case QAbstractSlider::SliderSingleStepSub: ScrollRequest(horizontal, msrLineUp, 0); break;
            case QAbstractSlider::SliderSingleStepAdd: ScrollRequest(horizontal, msrLineDown, 0); break;
            case QAbstractSlider::SliderPageStepSub: ScrollRequest(horizontal, msrPageUp, 0); break;
            case QAbstractSlider::SliderPageStepAdd: ScrollRequest(horizontal, msrPageDown, 0); break;
            default: break;
            }
        });
        // The position is read at release, and only this request carries one; the click requests
        // pass 0, which ScrollRequest ignores for them.
        connect(bar, &QScrollBar::sliderReleased, this, [this, bar] {
            ScrollRequest(bar == horzBar_, msrThumbPosition, bar->sliderPosition());
        });
    }
    SetScrollbars(true);
    SetMapWindowMode(mmEdit);
    // Written directly, not through SetTrackDataChanges: the setter calls InvalidateAll, which
    // needs the painter created just below.
    trackDataChanges_ = 2;
    painter_ = std::make_unique<TMapImageIncrementalPainter>(static_cast<QWidget*>(this), theme_.Get());
    painter_->OnPainted = [this](TMapImageIncrementalPainter&) { PainterPainted(); };
    // A 1 by 1 bitmap gives PaintMap and ViewChanged something to compare sizes with; they replace
    // it once the painter has an image of another size.
    buffer_ = std::make_unique<TBitmap>(1, 1);
}

// The order matters: the painter was given a plain pointer to the theme and so goes before it, and
// the clients go while the window their callbacks refer to still exists. The raster map editor
// lets go of the project view first.
TProjectMapWindow::~TProjectMapWindow() {
    rasterMapEditor_->SetProjectView(nullptr);
    buffer_.reset();
    painter_.reset();
    clients_.reset();
    theme_ = nullptr;
}

// ---- Properties

void TProjectMapWindow::SetProjectView(TProjectView* view) {
    if (view == projectView_) return;
    painter_->SetProjectView(view);
    // The old view is detached before the pointer changes, so that its later notifications aren't
    // taken for news about the new one.
    clients_->view.DetachAll();
    projectView_ = view;
    layerEditor_->SetProjectView(view);
    if (view) {
        view->NotifyList().AddClient(&clients_->view);
        // A view that is already open needs its repaint requested here; for one opened later, the
        // pvoOpenComplete branch of ProjectViewChanged does it.
        if (view->Active()) InvalidateAll();
    }
    rasterMapEditor_->SetProjectView(view);
}

void TProjectMapWindow::SetSelectedObjects(TSelectedObjectList* list) {
    selectedObjects_ = list;
    layerEditor_->SetSelection(list);
}

void TProjectMapWindow::SetMapWindowMode(TMapWindowMode mode) {
    mapWindowMode_ = mode;
    layerEditor_->SetMapWindowMode(mode);
    rasterMapEditor_->SetMapWindowMode(mode);
    // Entering view mode empties the selection list itself, so everyone who shares that list sees
    // the change. The list may be null, as it is during construction.
    if (mode == mmView && selectedObjects_) selectedObjects_->Clear(0);
}

void TProjectMapWindow::SetScrollbars(bool value) {
    if (value == scrollbars_) return;
    // The flag must be set before ViewAreaChanged, because ViewArea reads it to decide whether to
    // leave room for the bars.
    scrollbars_ = value;
    horzBar_->setVisible(value);
    vertBar_->setVisible(value);
    PlaceScrollBars();
    ViewAreaChanged();
    if (value) UpdateScrollbars();
}

void TProjectMapWindow::SetTrackDataChanges(uint8_t value) {
    trackDataChanges_ = value;
    // MapImageChanged drops its notifications while the value is 0, so the image may be out of
    // date when tracking is switched on again; a full repaint catches up.
    if (value != 0) InvalidateAll();
}

// ---- Invalidation and painting

void TProjectMapWindow::InvalidateAll() {
    // Only hands the region to the painter. The finished image comes back through OnPainted, and
    // PainterPainted puts it on the window.
    painter_->Invalidate({DeviceInfo().DeviceRect()});
}

void TProjectMapWindow::InvalidateWorldRect(const Geomet::TDRect& rect) {
    if (MapWindowIsZeroRect(rect)) {
        InvalidateAll();
        return;
    }
    TDeviceInfo& info = DeviceInfo();
    TRect r = info.WorldRectToDeviceRect(rect);
    const TRect& d = info.DeviceRect();
    // Cuts the rectangle to the device area. On a device 800 wide, 700 to 900 becomes 700 to 800,
    // while 900 to 950 ends up with its left edge past its right one and is dropped below.
    r = {std::max(r.Left, d.Left), std::max(r.Top, d.Top), std::min(r.Right, d.Right),
         std::min(r.Bottom, d.Bottom)};
    if (r.Left >= r.Right || r.Top >= r.Bottom) return;
    painter_->Invalidate({r});
}

TCanvas& TProjectMapWindow::GetPaintCanvas() {
    // While PaintMap runs, code asking for the paint canvas gets the buffer; at other times it
    // gets the window's canvas.
    return paintCanvas_ ? *paintCanvas_ : Canvas();
}

void TProjectMapWindow::PaintWindow(TCanvas& canvas) {
    if (projectView_ && projectView_->Active()) PaintMap(canvas);
}

// Draws the painter's new image into the window's backing image outside a paint event; update()
// then has Qt bring it to the screen later.
void TProjectMapWindow::PainterPainted() {
    TWindowCanvas canvas = GetWindowDC();
    PaintMap(*canvas);
    update();
}

// Copies the map image to the buffer, lets the editors draw over it and transfers the result in
// one step. The painter's image thus stays free of editor marks and the half-drawn state doesn't
// show.
void TProjectMapWindow::PaintMap(TCanvas& windowCanvas) {
    TBitmap* image = painter_->Bitmap();
    if (!image) return;
    // Overlays are taken off before the pixels under them change and come back through the guard
    // on each way out, including an exception.
    HideEditWindowOverlays(*this);
    struct TShowOverlaysAgain {
        TProjectMapWindow& window;
        ~TShowOverlaysAgain() { ShowEditWindowOverlays(window); }
    } const showAgain{*this};
    if (buffer_->Width() != image->Width() || buffer_->Height() != image->Height())
        buffer_ = std::make_unique<TBitmap>(image->Width(), image->Height());
    TCanvas& canvas = buffer_->Canvas();
    BitBlt(canvas.Handle(), 0, 0, image->Width(), image->Height(), image->Canvas().Handle(), 0, 0, SRCCOPY);
    paintCanvas_ = &canvas;
    // This guard clears the pointer if an editor throws. Being declared after showAgain, it is
    // destroyed first, so the overlays are shown when GetPaintCanvas already returns the window's
    // canvas again.
    struct TClearPaintCanvas {
        TCanvas*& canvas;
        ~TClearPaintCanvas() { canvas = nullptr; }
    } const clear{paintCanvas_};
    TRect clipBox;
    GetClipBox(windowCanvas.Handle(), clipBox);
    DeviceInfo().SetClipRect(clipBox);
    // Read once, so that all editors in this pass get the same call, PaintTo for a finished image
    // and Paint for an unfinished one, even if the painter's state changes meanwhile.
    const bool idle = painter_->IsIdle();
    ForEachEditor(
        [&canvas, idle](TEditor* editor, bool&) {
            if (idle)
                editor->PaintTo(canvas);
            else
                editor->Paint(canvas);
        },
        false);
    paintCanvas_ = nullptr;
    BitBlt(windowCanvas.Handle(), 0, 0, buffer_->Width(), buffer_->Height(), canvas.Handle(), 0, 0, SRCCOPY);
}

// Passes a new view on in sequence: the painter first, then the buffer size, the callback and the
// scroll bars, and the script event last, so that its handlers find the window already up to date.
void TProjectMapWindow::ViewChanged() {
    TEditWindow::ViewChanged();
    painter_->SetDeviceInfo(DeviceInfo());
    if (TBitmap* image = painter_->Bitmap();
        image && (image->Width() != buffer_->Width() || image->Height() != buffer_->Height()))
        buffer_ = std::make_unique<TBitmap>(image->Width(), image->Height());
    if (onViewChanged_) onViewChanged_(*this);
    if (scrollbars_) UpdateScrollbars();
    if (projectView_ && projectView_->Database())
        if (IKorvoEventSource* events = projectView_->Database()->EventSource())
            events->FireMapWindowViewChangeComplete();
}

// ---- Reactions

void TProjectMapWindow::ProjectViewChanged(uint8_t operation, const std::string& id) {
    if (!projectView_) return;
    TPaintParams params;
    InitEditWindowPaintParams(*this, params);
    switch (operation) {
    // Both operations detach, and only opening attaches again; detaching first keeps a repeated
    // opening from subscribing twice.
    case pvoOpenComplete:
    case pvoWillClose:
        clients_->mapImage.DetachAll();
        if (operation == pvoOpenComplete && projectView_->Database())
            projectView_->Database()->DbClient().MapImageNotifyList.AddClient(&clients_->mapImage);
        InvalidateAll();
        // A tool left running would work on the project that went.
        layerEditor_->StopHandler();
        break;
    case pvoAddMap:
    case pvoShowMap: {
        TMapView* mapView = projectView_->FindMapView(id);
        if (!mapView) break;
        TMap& map = mapView->Map();
        // A map that is itself invisible at the current scale still matters when it shows a grid
        // or colouring, or when it is a raster map switched on in the view.
        if (map.IsVisibleInContext(params) || mapView->ShowGrid() || mapView->ShowColouring() ||
            (map.MapType == MapTypeRaster && mapView->Visible()))
            InvalidateAll();
        break;
    }
    case pvoAddLayer:
    case pvoShowLayer: {
        TLayerView* layerView = projectView_->FindLayerView(id);
        // A layer counts only when its map is painted too; otherwise the change can't be seen and
        // the repaint is saved. Styles are tested the same way against their layer.
        if (layerView && layerView->MapView() && layerView->MapView()->IsVisibleInPaint(params) &&
            layerView->Layer().IsVisibleInContext(params))
            InvalidateAll();
        break;
    }
    case pvoReorderMaps:
    case pvoReorderLayers: InvalidateAll(); break;
    case pvoShowStyle: {
        TStyleView* styleView = projectView_->FindStyleView(id);
        if (styleView && styleView->LayerView() && styleView->LayerView()->IsVisibleInPaint(params) &&
            styleView->Style().IsVisibleInContext(params))
            InvalidateAll();
        break;
    }
    default: break;
    }
}

// With kind 0 the id names a map and rect is the place to refresh. With kind 1 the id names a
// layer and rect is widened by how far that layer's drawing reaches. Other kinds are ignored.
void TProjectMapWindow::MapImageChanged(bool remote, int32_t kind, const std::string& id,
                                        const Geomet::TDRect& rect) {
    if (trackDataChanges_ == 0 || !projectView_ || !projectView_->Database()) return;
    if (projectView_->Database()->IsMassOperation()) return;
    TPaintParams params;
    InitEditWindowPaintParams(*this, params);
    if (kind == 0) {
        TMapView* mapView = projectView_->FindMapView(id);
        if (!mapView || !mapView->IsVisibleInPaint(params)) return;
        // Local changes count as 2, a real repaint, whatever the option says. For remote ones the
        // option decides: 2 repaints, 1 only marks the place as outdated, other values do nothing.
        const uint8_t sync = remote ? KorvoOptions().MapImageSync : 2;
        if (sync == 2) {
            InvalidateWorldRect(rect);
        } else if (sync == 1) {
            // The red hatching goes straight to the window's canvas, not into the painter's image,
            // so the next PaintMap over this place wipes it out. The transparent background mode
            // keeps the map visible between the lines.
            TDeviceInfo& info = DeviceInfo();
            const TRect r = info.PaperRectToDeviceRect(info.Projection().ForwardRect(rect));
            TCanvas& canvas = Canvas();
            canvas.Brush() = {TBrushStyle::bsDiagCross, clRed};
            canvas.Pen() = {TPenStyle::psClear, canvas.Pen().Color, 0, TPenMode::pmCopy};
            SetBkMode(canvas.Handle(), TRANSPARENT);
            canvas.FillRect(r);
            update();
        }
        return;
    }
    if (kind != 1) return;
    TLayerView* found = nullptr;
    // Only maps being painted are searched, so a change in a layer of a hidden map ends here
    // without a repaint.
    for (const auto& mapView : projectView_->MapViews()) {
        if (!mapView->IsVisibleInPaint(params)) continue;
        if ((found = mapView->FindLayerView(id))) break;
    }
    if (!found) return;
    // This test must come before the widening below: a zero rectangle with the extent added would
    // no longer be recognised, and only a patch around the origin would be repainted.
    if (MapWindowIsZeroRect(rect)) {
        InvalidateAll();
        return;
    }
    Geomet::TDRect extent{0, 0, 0, 0};
    found->Layer().GetPaintExtent(params, extent);
    // Each side reaches out by at least one grab handle, so that handles drawn beyond the object
    // are refreshed too. With an extent of (-2, -1, 3, 1) and a handle of 2 the margins become
    // (-2, -2, 3, 2), and (10, 10, 20, 20) grows to (8, 8, 23, 22).
    const double grab = DeviceInfo().DeviceToWorldLength(GetGrabHandleSize(), params.Scale);
    extent = {std::min(extent.X1, -grab), std::min(extent.Y1, -grab), std::max(extent.X2, grab),
              std::max(extent.Y2, grab)};
    InvalidateWorldRect({rect.X1 + extent.X1, rect.Y1 + extent.Y1, rect.X2 + extent.X2, rect.Y2 + extent.Y2});
}

// ---- Area, selection, view state

bool TProjectMapWindow::ProjectArea(Geomet::TDRect& bounds) const {
    // The bounds come from the area object that the project refers to by id. They are written only
    // on success, so callers must check the result before using them.
    if (!projectView_ || !projectView_->Database() || !projectView_->Project()) return false;
    const auto* area = dynamic_cast<const TArea*>(
        projectView_->Database()->GetProvider(sokAreas).FindObject(projectView_->Project()->AreaID));
    if (!area) return false;
    bounds = area->Bounds;
    return true;
}

bool TProjectMapWindow::ZoomToProjectArea() {
    Geomet::TDRect bounds;
    if (!ProjectArea(bounds)) return false;
    navigator_->ZoomToFitWorldRect(bounds);
    return true;
}

// With firstOnly the result is the extent of a single shape as drawn at the current scale;
// otherwise it is the union of the stored bounds of the selected objects that still exist. False
// means that bounds isn't usable.
bool TProjectMapWindow::GetSelectionBounds(bool firstOnly, Geomet::TDRect& bounds) {
    if (!selectedObjects_ || selectedObjects_->GetCount() == 0 || !projectView_ || !projectView_->Database())
        return false;
    TGisDatabase& database = *projectView_->Database();
    TMapObjects& objects = database.MapObjects();
    if (firstOnly) {
        const TSelectedObjectItem item = selectedObjects_->GetItem(0);
        if (!objects.ObjectExists(item.ObjectID)) return false;
        const ComPtr<TMapObject> object = objects.GetObject(item.ObjectID);
        const int32_t count = object->Shapes().GetCount();
        if (count == 0) return false;
        // An index of -1 becomes 0, and 7 in an object of 3 shapes becomes 2. The empty object had
        // to be turned away before, since clamp requires its lower limit not to exceed the upper
        // one.
        const int32_t index = std::clamp(item.ShapeIndex, 0, count - 1);
        TPaintParams params;
        InitEditWindowPaintParams(*this, params);
        auto* layer = dynamic_cast<TLayer*>(database.GetObjectLayer(item.ObjectID));
        if (!layer) return object->Shapes().GetShape(index)->GetBounds(params, bounds, nullptr);
        TSemTableAccess access(layer->SemTables(), &objects);
        // The access object has to be set to this object before GetBounds may use it to look up
        // semantic data.
        access.SetObjectID(item.ObjectID);
        return object->Shapes().GetShape(index)->GetBounds(params, bounds, &access);
    }
    // Objects no longer in the database are left out.
    bool found = false;
    // The flag found, not the first index, tells whether bounds already holds something: the first
    // selected object may be gone, and the caller's initial value must not enter the union.
    for (int32_t i = 0; i < selectedObjects_->GetCount(); ++i) {
        const std::string id = selectedObjects_->GetItem(i).ObjectID;
        if (!objects.ObjectExists(id)) continue;
        const Geomet::TDRect& b = objects.GetObject(id)->Bounds;
        bounds = found ? Geomet::TDRect{std::min(bounds.X1, b.X1), std::min(bounds.Y1, b.Y1),
                                        std::max(bounds.X2, b.X2), std::max(bounds.Y2, b.Y2)}
                       : b;
        found = true;
    }
    return found;
}

// Blinks an object by painting and removing a highlight. The call holds up the thread for about
// count times interval milliseconds, so both should stay small.
void TProjectMapWindow::FlashObject(const std::string& objectID, int32_t shapeIndex, int32_t count,
                                    int32_t interval) {
    if (count <= 0 || !projectView_ || !projectView_->Database()) return;
    TGisDatabase& database = *projectView_->Database();
    // The server refuses the layer of an unknown object: nothing to flash.
    if (!database.MapObjects().ObjectExists(objectID)) return;
    auto* layer = dynamic_cast<TLayer*>(database.GetObjectLayer(objectID));
    if (!layer) return;
    const ComPtr<TMapObject> object = database.MapObjects().GetObject(objectID);
    TPaintParams params;
    InitEditWindowPaintParams(*this, params);
    ComPtr<TVisibleStyles> visible;
    // Without a view for the layer the style set stays null, and FlashShapeIndices then filters
    // nothing out.
    if (const TLayerView* view = projectView_->FindLayerView(layer->ID())) visible = view->GetVisibleStyles(params);
    TSemTableAccess access(layer->SemTables(), &database.MapObjects());
    access.SetObjectID(objectID);
    // The highlight is collected once and painted again in each round. If no shape qualified it
    // stays idle, and the function leaves before any waiting.
    const ComPtr<TSelectionPainter> highlight(new TSelectionPainter());
    for (const int32_t index : FlashShapeIndices(object->Shapes(), shapeIndex, visible.Get()))
        highlight->PaintShapeHighlight(params, index, index == shapeIndex, &access, *object->Shapes().GetShape(index));
    if (highlight->IsIdle()) return;
    TDeviceInfo& info = DeviceInfo();
    // PaintMap may have left a smaller clip rectangle behind, which would cut off the highlight.
    info.SetClipRect(info.DeviceRect());
    // Each flash keeps the pixels under the highlight and puts them back
    // after half the interval; both halves are shown at once, since no
    // message is handled meanwhile.
    TBitmap saved(BackingImage().width(), BackingImage().height());
    for (int32_t n = 0; n < count; ++n) {
        {
            const TWindowCanvas canvas = GetWindowDC();
            BitBlt(saved.Canvas().Handle(), 0, 0, saved.Width(), saved.Height(), canvas->Handle(), 0, 0, SRCCOPY);
            // The canvas lives only to the end of this block, so the pointer in params is valid
            // just for the Paint call that follows and is renewed in each round.
            params.Canvas = canvas.get();
            highlight->Paint(params);
        }
        // repaint() shows the change immediately. update() would wait for the event loop, which
        // doesn't run during the sleep, and the flash would go unseen.
        repaint();
        // Integer halves: an interval of 125 gives 62 ms on and 62 ms off.
        MapWindowSleepInSlices(interval / 2);
        {
            const TWindowCanvas canvas = GetWindowDC();
            BitBlt(canvas->Handle(), 0, 0, saved.Width(), saved.Height(), saved.Canvas().Handle(), 0, 0, SRCCOPY);
        }
        repaint();
        MapWindowSleepInSlices(interval / 2);
    }
}

void TProjectMapWindow::SaveViewState() {
    if (!projectView_) return;
    TProjectPrefs& prefs = projectView_->Prefs();
    const Geomet::TDPoint centre = navigator_->GetCenter();
    prefs.WriteDoublePoint(3, "", kViewCenterKey, {centre.X, centre.Y});
    prefs.WriteFloat(3, "", kViewZoomScaleKey, navigator_->GetZoomScale());
    prefs.WriteFloat(3, "", kViewAngleKey, navigator_->XAngle());
    prefs.WriteBool(3, "", kViewYMirrorKey, navigator_->YMirror());
}

void TProjectMapWindow::RestoreViewState() {
    if (!projectView_) return;
    Geomet::TDRect area;
    // The defaults for centre and scale are derived from the project area, so without one nothing
    // is restored, not even values that were saved.
    if (!ProjectArea(area)) return;
    TProjectPrefs& prefs = projectView_->Prefs();
    TDoublePoint centre{};
    prefs.ReadDoublePoint(3, "", kViewCenterKey, {(area.X1 + area.X2) / 2, (area.Y1 + area.Y2) / 2}, centre);
    TDeviceInfo& info = DeviceInfo();
    const Geomet::TDRect w = info.Projection().InverseRect(info.PaperBounds());
    double fit = 1;
    // A window without an area of its own (hidden, not laid out yet) keeps the scale.
    if (area.Width() > 0 && area.Height() > 0 && w.Width() > 0 && w.Height() > 0)
        fit = std::min(w.Width() / area.Width(), w.Height() / area.Height());
    // The default scale makes the whole area fit, taking the tighter direction. If the window
    // shows 1000 by 500 and the area is 2000 by 2000, fit is min(0.5, 0.25) = 0.25, a quarter of
    // the current scale.
    const double scale = prefs.ReadFloat(3, "", kViewZoomScaleKey, navigator_->GetZoomScale() * fit);
    navigator_->Navigate({centre.X, centre.Y}, false, scale);
    navigator_->SetXAngle(prefs.ReadFloat(3, "", kViewAngleKey, 1.5707963267948966));
    navigator_->SetYMirror(prefs.ReadBool(3, "", kViewYMirrorKey, true));
}

// ---- Scroll bars

void TProjectMapWindow::UpdateScrollbars() {
    if (!projectView_ || !projectView_->Active() || !scrollbars_) return;
    Geomet::TDRect area;
    if (!ProjectArea(area)) return;
    TDeviceInfo& info = DeviceInfo();
    TMapScrollInfo horz, vert;
    // The area is projected first because PaperBounds is in paper coordinates; the two can only be
    // compared in the same system.
    ComputeMapScrollInfos(info.Projection().ForwardRect(area), info.PaperBounds(), horz, vert);
    // These are adjustments to match the view, not user input, so the bars send no signals until
    // the blockers go out of scope.
    const QSignalBlocker blockH(horzBar_), blockV(vertBar_);
    for (const auto& [bar, info] : {std::pair{horzBar_, horz}, std::pair{vertBar_, vert}}) {
        // The whole range is the area; a Qt bar's maximum is where the page starts at the area's end.
        bar->setRange(0, std::max(0, kMapScrollRange - info.Page));
        bar->setPageStep(info.Page);
        // Comes after the range because Qt limits the value to the range in force. That also takes
        // care of positions outside the area, such as a negative one.
        bar->setValue(info.Position);
    }
}

void TProjectMapWindow::ScrollRequest(bool horizontal, TMapScrollRequest request, int32_t position) {
    // Line and page requests run through KeyDown, so a click on the bar moves the map exactly as
    // the matching key does.
    if (const uint16_t key = MapScrollRequestKey(horizontal, request)) {
        KeyDown(key, {});
        return;
    }
    if (request == msrThumbPosition) ScrollToThumb(horizontal, position);
}

void TProjectMapWindow::ScrollToThumb(bool horizontal, int32_t position) {
    Geomet::TDRect world;
    if (!ProjectArea(world)) return;
    TDeviceInfo& info = DeviceInfo();
    const Geomet::TDRect a = info.Projection().ForwardRect(world);
    Geomet::TDRect v = info.PaperBounds();
    double dx = 0, dy = 0;
    // Solves the position formula of ComputeMapScrollInfos for the shift. With the area from 0 to
    // 200, the view from 50 to 100 and the thumb at half the range, dx is 100 - 50 + 0 = 50 and
    // the view moves to 100 to 150. Vertically a larger position gives a lower Y.
    if (horizontal)
        dx = position * (a.Width() / kMapScrollRange) - v.X1 + a.X1;
    else
        dy = (a.Y2 - v.Y2) - position * (a.Height() / kMapScrollRange);
    v = {v.X1 + dx, v.Y1 + dy, v.X2 + dx, v.Y2 + dy};
    // The scale stays as it is, so only the centre of the shifted view is needed, converted back
    // to world coordinates for the navigator.
    const Geomet::TDPoint centre = info.Projection().Inverse({(v.X1 + v.X2) / 2, (v.Y1 + v.Y2) / 2});
    navigator_->Navigate(centre, false, navigator_->GetZoomScale());
}

int TProjectMapWindow::ScrollBarExtent() const {
    return style() ? horzBar_->sizeHint().height() : 16;
}

TRect TProjectMapWindow::ViewArea() const {
    if (!scrollbars_) return TEditWindow::ViewArea();
    // Never empty: a device of no pixels has no scale.
    const int extent = ScrollBarExtent();
    // The bars take a strip at the right and at the bottom: a window of 800 by 600 with an extent
    // of 16 leaves 784 by 584 for the map.
    return {0, 0, std::max(1, width() - extent), std::max(1, height() - extent)};
}

// Fills the strips that ViewArea leaves out, so both must use the same extent. The bars stop short
// of the lower right corner, and in a tiny window their length falls to 0 rather than below it.
void TProjectMapWindow::PlaceScrollBars() {
    const int extent = ScrollBarExtent();
    horzBar_->setGeometry(0, height() - extent, std::max(0, width() - extent), extent);
    vertBar_->setGeometry(width() - extent, 0, extent, std::max(0, height() - extent));
}

void TProjectMapWindow::resizeEvent(QResizeEvent* event) {
    TEditWindow::resizeEvent(event);
    // The bars belong to no Qt layout and have to be moved by hand after each change of size.
    PlaceScrollBars();
}

// ---- Free functions

TProjectMapWindow* GetProjectMapWindow(const TNameSpace& nameSpace) {
    return nameSpace.GetObject<TProjectMapWindow>(ProjectMapWindowName);
}

TProjectMapWindow* FindProjectMapWindow(const TNameSpace& nameSpace) {
    return nameSpace.QueryObject<TProjectMapWindow>(ProjectMapWindowName);
}

// Sets up the parameters for the window's current view, both for drawing and for the visibility
// tests of the notification handlers. They point at the window's canvas; FirePaint and FlashObject
// put in their own before they draw.
void InitEditWindowPaintParams(TEditWindow& window, TPaintParams& params) {
    TPaintOptions options;
    InitPaintOptions(false, options);
    InitPaintParams(&window.Canvas(), window.DeviceInfo(), options, params);
    params.Options.Quality = 2;
}

} // namespace korvo

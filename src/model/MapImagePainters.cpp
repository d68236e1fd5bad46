// The rect painters of the map window and its incremental map image painter:
// merging invalidations, reusing the image on scrolls, and the time-sliced
// steps.
#include "model/MapImagePainters.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <utility>

#include "model/Areas.h"
#include "model/GisDatabases.h"
#include "model/Maps.h"
#include "model/ProjectViews.h"
#include "model/Themes.h"
#include "platform/gdi/Gdi.h"
#include "render/GraphicUtils.h"
#include "render/PaintSurfaces.h"
#include "render/RasterFileProviders.h"
#include "render/RenderEngines.h"

namespace korvo {

namespace {

// Right and bottom are exclusive, so equal sides already mean empty, and so do swapped ones.
// Normalise first where the sides may be swapped.
bool MapImageRectEmpty(const TRect& r) {
    return r.Right <= r.Left || r.Bottom <= r.Top;
}

// Converting between world and device coordinates can swap sides: {10, 0, 5, 8} becomes {5, 0, 10,
// 8}.
TRect MapImageNormalized(const TRect& r) {
    return {std::min(r.Left, r.Right), std::min(r.Top, r.Bottom), std::max(r.Left, r.Right),
            std::max(r.Top, r.Bottom)};
}

TRect MapImageIntersection(const TRect& a, const TRect& b) {
    const TRect r{std::max(a.Left, b.Left), std::max(a.Top, b.Top), std::min(a.Right, b.Right),
                  std::min(a.Bottom, b.Bottom)};
    // Rectangles that do not meet would give swapped sides: {0, 0, 10, 10} and {20, 0, 30, 10}
    // yield Left 20 and Right 10. They are returned as the zero rectangle instead.
    return MapImageRectEmpty(r) ? TRect{} : r;
}

// The bounding rectangle, which can cover ground that neither a nor b covers.
TRect MapImageUnion(const TRect& a, const TRect& b) {
    return {std::min(a.Left, b.Left), std::min(a.Top, b.Top), std::max(a.Right, b.Right),
            std::max(a.Bottom, b.Bottom)};
}

bool MapImageContains(const TRect& outer, const TRect& inner) {
    return inner.Left >= outer.Left && inner.Top >= outer.Top && inner.Right <= outer.Right &&
           inner.Bottom <= outer.Bottom;
}

bool WithinAPixel(int32_t a, int32_t b) {
    return std::abs(a - b) <= 1;
}

// Joins n to m when they touch within a pixel along a whole side.
bool JoinMergedRect(TRect& m, const TRect& n) {
    // The sides across the join stay those of m. With m {0, 0, 10, 20} and n {11, 1, 30, 20}, top,
    // bottom and the meeting sides differ by at most one, so m becomes {0, 0, 30, 20} and the gap
    // is covered too.
    if (WithinAPixel(n.Top, m.Top) && WithinAPixel(n.Bottom, m.Bottom)) {
        if (WithinAPixel(m.Left, n.Right)) {
            m.Left = n.Left;
            return true;
        }
        if (WithinAPixel(m.Right, n.Left)) {
            m.Right = n.Right;
            return true;
        }
    } else if (WithinAPixel(n.Left, m.Left) && WithinAPixel(n.Right, m.Right)) {
        if (WithinAPixel(m.Bottom, n.Top)) {
            m.Bottom = n.Bottom;
            return true;
        }
        if (WithinAPixel(m.Top, n.Bottom)) {
            m.Top = n.Top;
            return true;
        }
    }
    return false;
}

// A region handle freed when it goes.
class TMapImageRegion {
public:
    explicit TMapImageRegion(HRGN region) : region_(region) {}
    ~TMapImageRegion() { DeleteObject(region_); }
    // A copy would delete the same handle a second time.
    TMapImageRegion(const TMapImageRegion&) = delete;
    TMapImageRegion& operator=(const TMapImageRegion&) = delete;
    HRGN Get() const noexcept { return region_; }

private:
    HRGN region_;
};

} // namespace

// A GDI region does the union, which breaks overlapping input into rectangles that do not overlap.
// Neighbours are then joined again to keep the number of painters low, and too many rectangles
// collapse into one that bounds them all.
std::vector<TRect> CombineRects(const std::vector<TRect>& a, const std::vector<TRect>& b) {
    std::vector<TRect> result;
    if (a.empty() && b.empty()) return result;
    const TMapImageRegion region(CreateRectRgn(0, 0, 0, 0));
    for (const std::vector<TRect>* list : {&a, &b})
        for (const TRect& r : *list) {
            // Normalised because callers may pass rectangles with swapped sides.
            const TMapImageRegion part(CreateRectRgnIndirect(MapImageNormalized(r)));
            CombineRgn(region.Get(), region.Get(), part.Get(), RGN_OR);
        }
    // A 32-byte header and room for 101 rectangles.
    constexpr uint32_t bufferSize = sizeof(RGNDATAHEADER) + kMapImageRegionRects * sizeof(TRect);
    std::vector<uint8_t> buffer(bufferSize);
    // Without a buffer the call returns the size it needs. With 16 bytes a rectangle, the limit is
    // 32 + 101 * 16 = 1648 bytes.
    if (GetRegionData(region.Get(), bufferSize, nullptr) > bufferSize) {
        // More rectangles than the buffer holds: their bounding rectangle.
        TRect box;
        GetRgnBox(region.Get(), box);
        if (!MapImageRectEmpty(box)) result.push_back(box);
        return result;
    }
    GetRegionData(region.Get(), bufferSize, buffer.data());
    RGNDATAHEADER header;
    std::memcpy(&header, buffer.data(), sizeof header);
    for (uint32_t i = 0; i < header.nCount; ++i) {
        TRect n;
        std::memcpy(&n, buffer.data() + sizeof header + i * sizeof(TRect), sizeof n);
        // JoinMergedRect changes the rectangle in result as it tests it, so a hit needs nothing
        // more and a miss adds n as a new one.
        const auto joined = std::find_if(result.begin(), result.end(), [&](TRect& m) { return JoinMergedRect(m, n); });
        if (joined == result.end()) result.push_back(n);
    }
    if (result.size() > kMapImageMaxRects) {
        TRect all = result.front();
        for (const TRect& r : result) all = MapImageUnion(all, r);
        result.assign(1, all);
    }
    return result;
}

// ---- TMapRectPainter

TMapRectPainter::TMapRectPainter(TGisDatabase& database, const TRect& deviceRect, const Geomet::TDRect& worldRect)
    : database_(database), deviceRect_(deviceRect), worldRect_(worldRect) {}

TMapRectPainter::~TMapRectPainter() = default;

// Moves the painter to where its area lies after a scroll. The painters built so far and the
// position among them stay, so painting goes on instead of starting over.
void TMapRectPainter::SetArea(const TRect& deviceRect, const Geomet::TDRect& worldRect) {
    deviceRect_ = deviceRect;
    worldRect_ = worldRect;
}

void TMapRectPainter::Build(TPaintParams&) {}

// Runs the painters in order from index_ until the time is up. The next call resumes at the same
// index, so a long painting spreads over many steps.
void TMapRectPainter::Step(TPaintContext& context) {
    struct TReleaseClip {
        TPaintContext& Context;
        // Runs on an exception as well, so a project clip set by a painter does not outlast the
        // step.
        ~TReleaseClip() { Context.ReleaseProjectClip(); }
    } release{context};
    if (!built_) {
        // Set before Build, so that a Build that throws is not run again, which would add its
        // first painters twice.
        built_ = true;
        Build(context.Params());
    }
    TPaintParams& params = context.Params();
    while (index_ < PainterCount()) {
        const TRect& clip = params.DeviceInfo->ClipRect();
        // Repeated for each painter, since the one before may have changed the clip. Intersecting
        // can narrow the clip but not widen it.
        IntersectClipRect(params.Canvas->Handle(), clip.Left, clip.Top, clip.Right, clip.Bottom);
        TMapPainter& painter = *painters_[static_cast<size_t>(index_)];
        try {
            painter.Paint(context);
        } catch (...) {
            // A failing painter is marked done and passed over, so the next step goes on with the
            // one after it instead of failing at the same place again.
            painter.MarkDone();
            ++index_;
            throw;
        }
        if (painter.Done()) ++index_;
        // Tested after painting, so a step calls at least one painter even when its deadline has
        // passed. An unfinished painter keeps its index and is called again while time remains.
        if (context.TimeIsUp()) break;
    }
}

// An unbuilt and a finished painter both report 0 of 0, so the sum made in
// TMapImageIncrementalPainter::Step counts just the areas in work.
void TMapRectPainter::GetProgress(int32_t& done, int32_t& total) const {
    if (built_ && !IsFinished()) {
        done = index_;
        total = PainterCount();
    } else {
        done = total = 0;
    }
}

void TMapRectPainter::AddPainter(TMapPainter* painter) {
    painters_.emplace_back(painter);
}

// Made on first demand. After a flush the member is nil, so the next layer gets a collector of its
// own.
TDelayedShapesPainter& TMapRectPainter::GetLayerDelayed() {
    if (!layerDelayed_) layerDelayed_ = ComPtr<TDelayedShapesPainter>(new TDelayedShapesPainter(database_));
    return *layerDelayed_;
}

TDelayedShapesPainter& TMapRectPainter::GetMapDelayed() {
    if (!mapDelayed_) mapDelayed_ = ComPtr<TDelayedShapesPainter>(new TDelayedShapesPainter(database_));
    return *mapDelayed_;
}

TDelayedShapesPainter& TMapRectPainter::GetProjectDelayed() {
    if (!projectDelayed_) projectDelayed_ = ComPtr<TDelayedShapesPainter>(new TDelayedShapesPainter(database_));
    return *projectDelayed_;
}

// Queues the collector behind the painters added so far. Its own reference is dropped afterwards;
// by then the painter list holds one.
void TMapRectPainter::FlushLayerDelayed() {
    if (!layerDelayed_) return;
    AddPainter(layerDelayed_.Get());
    layerDelayed_ = nullptr;
}

// The inner level is flushed first, so what was delayed for a layer is painted before what was
// delayed for the map. FlushProjectDelayed extends this order to the project.
void TMapRectPainter::FlushMapDelayed() {
    FlushLayerDelayed();
    if (!mapDelayed_) return;
    AddPainter(mapDelayed_.Get());
    mapDelayed_ = nullptr;
}

void TMapRectPainter::FlushProjectDelayed() {
    FlushMapDelayed();
    if (!projectDelayed_) return;
    AddPainter(projectDelayed_.Get());
    projectDelayed_ = nullptr;
}

void TMapRectPainter::AddLayerEvents(TLayer& layer, bool visible, uint8_t when) {
    AddPainter(new TLayerEventsPainter(when, layer, visible));
}

void TMapRectPainter::AddMapEvents(TMap& map, bool visible, uint8_t when) {
    AddPainter(new TMapEventsPainter(when, map, visible));
}

void TMapRectPainter::AddProjectEvents(const std::string& projectID, uint8_t when) {
    AddPainter(new TProjectEventsPainter(when, projectID));
}

void TMapRectPainter::AddMapWindowEvents(uint8_t when) {
    AddPainter(new TMapWindowEventsPainter(when));
}

void TMapRectPainter::AddDbEvents(uint8_t when) {
    AddPainter(new TDbEventsPainter(when));
}

// The layer painter receives all three collectors now, while they are queued later by the flushes.
// Whatever it puts into them while painting is therefore drawn after it.
void TMapRectPainter::AddLayerPainter(TLayer& layer, bool visible, TVisibleStyles* visibleStyles) {
    AddPainter(new TLayerPainter(database_, layer, visible, visibleStyles, GetLayerDelayed(), GetMapDelayed(),
                                 GetProjectDelayed()));
}

void TMapRectPainter::AddLayerVertexPainter(TLayer& layer) {
    AddPainter(new TLayerVertexPainter(database_, layer));
}

void TMapRectPainter::AddRasterMapPainter(TRasterMap& map, bool visible, TPrefs* prefs) {
    AddPainter(new TRasterMapPainter(database_, map, visible, prefs));
}

void TMapRectPainter::AddRasterMapGridPainter(TRasterMap& map, bool grid, bool cells) {
    AddPainter(new TRasterMapGridPainter(database_, map, grid, cells));
}

void TMapRectPainter::AddAreaBounds(const Geomet::TDRect& rect) {
    AddPainter(new TAreaBoundsAndCenterPainter(rect));
}

// The before and after events are queued for a hidden layer too, with shown telling the sinks
// which case it is. Painting and the flush of the layer's collector lie between them.
void TMapRectPainter::AddLayer(TLayerView& layerView, TPaintParams& params) {
    TLayer& layer = layerView.Layer();
    const bool shown = layerView.IsVisibleInPaint(params);
    AddLayerEvents(layer, shown, kPaintEventsBefore);
    if (shown) {
        AddLayerPainter(layer, true, layerView.GetVisibleStyles(params).Get());
        FlushLayerDelayed();
    }
    AddLayerEvents(layer, shown, kPaintEventsAfter);
}

void TMapRectPainter::AddMap(TMapView& mapView, TPaintParams& params, TPrefs* prefs) {
    TMap& map = mapView.Map();
    auto* rasterMap = dynamic_cast<TRasterMap*>(&map);
    const bool shown = mapView.IsVisibleInPaint(params);
    AddMapEvents(map, shown, kPaintEventsBefore);
    if (shown) {
        if (rasterMap) {
            AddRasterMapPainter(*rasterMap, mapView.Visible(), prefs);
        } else if (map.MapType == MapTypeVector) {
            // Layer views run from last to first, so view 0 is painted last and lies on top.
            // AddProject walks the map views the same way.
            for (int i = mapView.GetLayerViewCount() - 1; i >= 0; --i) AddLayer(*mapView.GetLayerView(i), params);
            FlushMapDelayed();
        }
    }
    // A raster map that is switched on but not shown in this paint still gets its grid. The cells
    // are asked for just in that case, when the raster itself is not painted.
    if (rasterMap && mapView.Visible() && (mapView.ShowGrid() || mapView.ShowColouring()))
        AddRasterMapGridPainter(*rasterMap, mapView.ShowGrid(), mapView.ShowColouring() && !shown);
    AddMapEvents(map, shown, kPaintEventsAfter);
}

void TMapRectPainter::AddProject(TProjectView& projectView, TPaintParams& params) {
    AddProjectEvents(projectView.ProjectID(), kPaintEventsBefore);
    for (int i = projectView.GetMapViewCount() - 1; i >= 0; --i)
        AddMap(*projectView.GetMapView(i), params, &projectView.Prefs());
    // Delayed shapes are flushed once all maps are queued, and the vertexes follow in a pass of
    // their own, so they lie above the shapes of all layers.
    FlushProjectDelayed();
    if (RasterProgramOptions().ShowVertexes)
        for (int m = projectView.GetMapViewCount() - 1; m >= 0; --m) {
            TMapView& mapView = *projectView.GetMapView(m);
            if (mapView.Map().MapType != MapTypeVector || !mapView.IsVisibleInPaint(params)) continue;
            for (int l = mapView.GetLayerViewCount() - 1; l >= 0; --l)
                if (TLayerView& layerView = *mapView.GetLayerView(l); layerView.IsVisibleInPaint(params))
                    AddLayerVertexPainter(layerView.Layer());
        }
    AddProjectEvents(projectView.ProjectID(), kPaintEventsAfter);
}

// ---- TProjectMapRectPainter

TProjectMapRectPainter::TProjectMapRectPainter(TProjectView& projectView, const TRect& deviceRect,
                                               const Geomet::TDRect& worldRect)
    : TMapRectPainter(*projectView.Database(), deviceRect, worldRect), projectView_(projectView) {}

// The order of the calls is the order of painting. The events and filters are nested: map window,
// database and filters open in that order and close in the reverse one, with the project and its
// clip contour between them.
void TProjectMapRectPainter::Build(TPaintParams& params) {
    TProjectView& view = projectView_;
    const TArea* area = nullptr;
    if (TProject* project = view.Project())
        area = dynamic_cast<const TArea*>(Database().GetProvider(sokAreas).FindObject(project->AreaID));
    // Without a project, or when its area is not found, the bounds are left out both here and at
    // the end.
    if (area) AddAreaBounds(area->Bounds);
    AddMapWindowEvents(kPaintEventsBefore);
    AddDbEvents(kPaintEventsBefore);
    AddPainter(new TDatabaseFiltersPainter(kPaintEventsBefore));
    const TPenInfo clearPen = MakePenInfo(5, 0, 4, 0, 0);
    const TBrushInfo clearBrush = MakeBrushInfo(1, 0, 0, 0);
    // In clip mode 2 the contour is filled beneath the project, while its shadow and its outline
    // are queued after the project. Mode 1 adds just the frame, on top.
    if (view.ClipMode == 2 && view.ClipBrush.Style != 1)
        AddPainter(new TClipContourPainter(view.ClipContour(), clearPen, view.ClipBrush));
    AddProject(view, params);
    if (view.ClipMode == 1) {
        AddPainter(new TClipContourPainter(view.ClipContour(), view.ClipFramePen, clearBrush));
    } else if (view.ClipMode == 2) {
        if (view.ShadowBrush.Style != 1)
            AddPainter(new TClipContourShadowPainter(view.ClipContour(), view.ShadowBrush, view.ShadowOffset));
        if (view.ClipPen.Style != 5) AddPainter(new TClipContourPainter(view.ClipContour(), view.ClipPen, clearBrush));
    }
    AddPainter(new TDatabaseFiltersPainter(kPaintEventsAfter));
    AddDbEvents(kPaintEventsAfter);
    if (area) AddAreaBounds(area->Bounds);
    AddMapWindowEvents(kPaintEventsAfter);
}

// ---- TMapImageIncrementalPainter

TMapImageIncrementalPainter::TMapImageIncrementalPainter(void* window, TTheme* theme, TMessageClock clock)
    : window_(window), theme_(theme), clock_(std::move(clock)), stepEvent_([this](TDelayedEvent&) { Step(); }) {}

TMapImageIncrementalPainter::~TMapImageIncrementalPainter() {
    rectPainters_.clear();
}

// The rect painters refer to the view they were made for, so they go with it. The pending world
// rectangles stay and are started for the new view.
void TMapImageIncrementalPainter::SetProjectView(TProjectView* view) {
    projectView_ = view;
    rectPainters_.clear();
}

void TMapImageIncrementalPainter::Clear() {
    rectPainters_.clear();
    pendingRects_.clear();
    pendingSince_.reset();
}

// Takes device rectangles of the current device info. While a step paints they are merely queued,
// and Step processes them when it ends.
void TMapImageIncrementalPainter::Invalidate(const std::vector<TRect>& rects) {
    dirtyRects_.insert(dirtyRects_.end(), rects.begin(), rects.end());
    if (context_)
        arrivedWhilePainting_ = true;
    else
        ProcessInvalidations();
}

void TMapImageIncrementalPainter::SetDeviceInfo(const TDeviceInfo& info) {
    if (!newDeviceInfo_) newDeviceInfo_ = std::make_unique<TDeviceInfo>();
    // A later call overwrites one not yet applied, so of several changes during a step the last
    // one counts. Applying it at once could replace the bitmap under the running painters.
    newDeviceInfo_->Assign(info);
    if (context_)
        arrivedWhilePainting_ = true;
    else
        ProcessInvalidations();
}

TRect TMapImageIncrementalPainter::DeviceArea(const Geomet::TDRect& world) const {
    return MapImageIntersection(MapImageNormalized(deviceInfo_.WorldRectToDeviceRect(world)),
                                deviceInfo_.DeviceRect());
}

// The order matters: dirty rectangles are in device coordinates of the old device info and must
// become world rectangles before ApplyDeviceInfo replaces it.
void TMapImageIncrementalPainter::ProcessInvalidations() {
    MergeDirtyRects();
    ApplyDeviceInfo();
}

void TMapImageIncrementalPainter::MergeDirtyRects() {
    if (dirtyRects_.empty()) return;
    // Without an active view the dirty rectangles stay queued, to be merged by a later call.
    if (!projectView_ || !projectView_->Active()) {
        rectPainters_.clear();
        return;
    }
    std::vector<TRect> pending;
    for (const Geomet::TDRect& world : pendingRects_)
        if (const TRect device = DeviceArea(world); !MapImageRectEmpty(device)) pending.push_back(device);
    std::vector<TRect> dirty;
    dirty.swap(dirtyRects_);
    const std::vector<TRect> merged = CombineRects(pending, dirty);
    pendingRects_.clear();
    // Kept in world coordinates, so that they still mark the same ground after a scroll or zoom.
    for (const TRect& r : merged) pendingRects_.push_back(deviceInfo_.DeviceRectToWorldRect(r));
    for (const TRect& r : merged)
        std::erase_if(rectPainters_, [&](const ComPtr<TMapRectPainter>& painter) {
            // A painter whose area lies wholly within a merged rectangle is dropped, since that
            // area is painted anew. One covered in part carries on.
            return MapImageContains(r, DeviceArea(painter->WorldRect()));
        });
    // Restarted at each merge, so the wait in StartPending counts from the latest invalidation.
    pendingSince_ = Now();
    stepEvent_.Post();
}

void TMapImageIncrementalPainter::ApplyDeviceInfo() {
    if (!newDeviceInfo_) return;
    deviceInfo_.Assign(*newDeviceInfo_);
    // Cleared before Invalidate is called below: that call comes back through ProcessInvalidations
    // to this method, which then returns at its first line.
    newDeviceInfo_.reset();
    const TRect area = deviceInfo_.DeviceRect();
    // At least one pixel each way, so that a window of no size still gets a bitmap.
    const int width = std::max(area.Right - area.Left, 1);
    const int height = std::max(area.Bottom - area.Top, 1);
    const TDeviceTransform transform = MakeDeviceTransform(deviceInfo_);
    const auto newImage = [&] {
        auto image = std::make_unique<TBitmap>(width, height);
        TCanvas& canvas = image->Canvas();
        canvas.Brush() = TCanvasBrush{TBrushStyle::bsSolid, clWindow};
        canvas.FillRect(TRect{0, 0, width, height});
        return image;
    };
    if (!initialized_) {
        initialized_ = true;
        bitmap_ = newImage();
        lastTransform_ = transform;
        Invalidate({area});
        return;
    }
    TRect source;
    TPoint dest;
    TRectDynArray exposed;
    // lastTransform_ is the view the bitmap was last fitted to. Comparing it with the new one
    // gives the part to reuse, where that part goes, and the areas it leaves uncovered.
    ComputeScrollReuse(transform, lastTransform_, source, dest, exposed);
    // No source: either nothing moved, and the picture stays where it is, or
    // everything is exposed below and repainted over it. At the same size
    // that is the picture as it is, without a copy.
    const bool keep = MapImageRectEmpty(source) && bitmap_ && bitmap_->Width() == width && bitmap_->Height() == height;
    if (!keep) {
        auto image = newImage();
        if (MapImageRectEmpty(source) && bitmap_) {
            // With nothing to scroll, the old picture is kept at the top left as far as both sizes
            // reach: from 800 x 600 to 1000 x 500, 800 x 500 pixels are copied.
            source = TRect{0, 0, std::min(bitmap_->Width(), width), std::min(bitmap_->Height(), height)};
            dest = TPoint{0, 0};
        }
        if (!MapImageRectEmpty(source) && bitmap_)
            BitBlt(image->Canvas().Handle(), dest.X, dest.Y, source.Right - source.Left, source.Bottom - source.Top,
                   bitmap_->Canvas().Handle(), source.Left, source.Top, SRCCOPY);
        // Replaced after the copy, which still reads from the old bitmap.
        bitmap_ = std::move(image);
    }
    lastTransform_ = transform;
    if (!exposed.empty()) {
        FillWithWindowColour(exposed);
        // The exposed rectangles belong to the new view. They are queued here, after deviceInfo_
        // was replaced, so their conversion to world coordinates uses the matching transform.
        Invalidate(exposed);
        stepEvent_.Post();
    }
}

void TMapImageIncrementalPainter::FillWithWindowColour(const std::vector<TRect>& rects) {
    TCanvas& canvas = bitmap_->Canvas();
    canvas.Brush() = TCanvasBrush{TBrushStyle::bsSolid, clWindow};
    for (const TRect& r : rects) canvas.FillRect(r);
}

void TMapImageIncrementalPainter::SetProgress(int32_t done, int32_t total) {
    // The progress display is created when work is left, so 0 of 0 does not bring one up. Once
    // made, it also receives the closing values.
    if (done < total && !progress_) progress_ = UIServices().CreatePaintProgress(window_);
    if (progress_) progress_->SetProgress(done, total);
}

// Runs from the delayed event and posts that event again until nothing is left, so the program
// handles its messages between the slices.
void TMapImageIncrementalPainter::Step() {
    if (!projectView_ || !projectView_->Active()) {
        Clear();
        SetProgress(0, 0);
        return;
    }
    // A step that arrives while another is still painting does nothing; the running one posts the
    // event again if work remains.
    if (context_) return;
    const auto afterStep = [this] {
        if (!arrivedWhilePainting_) return;
        // Cleared before processing, so that a request arriving from then on is not lost.
        arrivedWhilePainting_ = false;
        ProcessInvalidations();
    };
    try {
        if (!IsIdle()) PaintStep();
    } catch (...) {
        // The failing painter is done: the next step goes on with the next one.
        if (!IsIdle()) stepEvent_.Post();
        afterStep();
        throw;
    }
    int32_t done = 0, total = 0;
    if (!IsIdle()) {
        if (rectPainters_.empty()) {
            // Work that has no painter yet counts as 0 of 1, so the progress does not look
            // finished.
            total = 1;
        } else {
            for (const ComPtr<TMapRectPainter>& painter : rectPainters_) {
                int32_t d = 0, t = 0;
                painter->GetProgress(d, t);
                done += d;
                total += t;
            }
        }
    }
    SetProgress(done, total);
    if (!IsIdle()) stepEvent_.Post();
    if (OnPainted) OnPainted(*this);
    afterStep();
}

void TMapImageIncrementalPainter::PaintStep() {
    if (!projectView_ || !bitmap_) return;
    TCanvas& canvas = bitmap_->Canvas();
    const bool useEngine = RasterProgramOptions().RenderEngine;
    if (useEngine) deviceInfo_.SetRenderEngine(ComPtr<IRenderEngine>(new TGdiPlusRenderEngine(canvas)).Get());
    struct TStepGuard {
        TMapImageIncrementalPainter& Owner;
        // Runs on failure too. A context_ left set would make later steps return at once and hold
        // back invalidations, and the render engine belongs to a canvas that ApplyDeviceInfo may
        // replace.
        ~TStepGuard() {
            Owner.context_ = nullptr;
            Owner.deviceInfo_.SetRenderEngine(nullptr);
            Owner.deviceInfo_.SetClipRect(Owner.deviceInfo_.DeviceRect());
        }
    } guard{*this};

    const TRect area = deviceInfo_.DeviceRect();
    // The view may have moved since the last step, so each painter's device area is worked out
    // again from its world area. One that has left the window is dropped, and the others are cut
    // down to their visible part.
    std::erase_if(rectPainters_, [&](const ComPtr<TMapRectPainter>& painter) {
        const TRect device = DeviceArea(painter->WorldRect());
        if (MapImageRectEmpty(device)) return true;
        painter->SetArea(device, deviceInfo_.DeviceRectToWorldRect(device));
        return false;
    });

    ResetCanvasTools(canvas);
    {
        // SelectClipRgn takes a copy of the region, so the handle can be freed at the end of this
        // block.
        const TMapImageRegion clip(CreateRectRgnIndirect(area));
        SelectClipRgn(canvas.Handle(), clip.Get());
    }
    std::vector<TRect> pending;
    for (const Geomet::TDRect& world : pendingRects_) pending.push_back(DeviceArea(world));
    // Pending areas are cleared even if StartPending makes them wait, so outdated content does not
    // stay on view.
    FillWithWindowColour(pending);
    ResetCanvasTools(canvas);

    StartPending();

    TPaintParams params;
    InitPaintParams(&canvas, deviceInfo_, ProgramPaintOptions(false), params);
    const ComPtr<TKorvoPaintSurfaceWithRender> surface(
        new TKorvoPaintSurfaceWithRender(nullptr, params, 0, theme_.Get()));
    // From here on context_ marks a step as painting, and Invalidate and SetDeviceInfo put their
    // work off.
    context_ = ComPtr<TPaintContext>(new TPaintContext(
        *projectView_, theme_.Get(), static_cast<IKorvoPaintSurface*>(surface.Get()), params, clock_));
    RunRectPainters();
    context_ = nullptr;
    std::erase_if(rectPainters_, [](const ComPtr<TMapRectPainter>& painter) { return painter->IsFinished(); });
}

void TMapImageIncrementalPainter::StartPending() {
    if (pendingRects_.empty()) return;
    // While other painters run, new areas wait until no invalidation has come for
    // kMapImagePendingWait, so a quick series of scrolls merges before painters are made. With no
    // painter at work they start at once.
    if (!rectPainters_.empty() && pendingSince_ && Now() - *pendingSince_ < kMapImagePendingWait) return;
    for (const Geomet::TDRect& world : pendingRects_)
        rectPainters_.push_back(NewRectPainter(*projectView_, DeviceArea(world), world));
    pendingRects_.clear();
    pendingSince_.reset();
}

ComPtr<TMapRectPainter> TMapImageIncrementalPainter::NewRectPainter(TProjectView& view, const TRect& deviceRect,
                                                                    const Geomet::TDRect& worldRect) {
    return ComPtr<TMapRectPainter>(new TProjectMapRectPainter(view, deviceRect, worldRect));
}

// Shares the step budget among the painters, the newest first. With three painters the one at
// index 2 may run until one slice after start, index 1 until two and index 0 until three. As the
// deadlines are fixed times, whatever one painter leaves unused passes to the next.
void TMapImageIncrementalPainter::RunRectPainters() {
    const auto count = static_cast<int64_t>(rectPainters_.size());
    if (count == 0) return;
    const TPaintTime start = Now();
    // At least one nanosecond, so the deadlines still rise from painter to painter when the
    // division gives zero.
    const auto slice = std::max<std::chrono::nanoseconds>(
        std::chrono::duration_cast<std::chrono::nanoseconds>(kMapImageStepBudget) / count,
        std::chrono::nanoseconds(1));
    for (int64_t k = 1; k <= count; ++k)
        rectPainters_[static_cast<size_t>(count - k)]->SetDeadline(start + k * slice);
    const TPaintTime end = start + count * slice;
    TCanvas& canvas = bitmap_->Canvas();
    // A copy: a painter's failure leaves the list as it was.
    const std::vector<ComPtr<TMapRectPainter>> painters = rectPainters_;
    for (auto it = painters.rbegin(); it != painters.rend(); ++it) {
        TMapRectPainter& painter = **it;
        context_->SetDeadline(painter.Deadline());
        struct TCanvasState {
            TCanvas& Canvas;
            int Saved;
            // Restoring the device context undoes this painter's clip. Otherwise the next one
            // would be intersected with it, and two separate areas would leave nothing to paint.
            ~TCanvasState() {
                RestoreDC(Canvas.Handle(), Saved);
                ResetCanvasTools(Canvas);
            }
        } state{canvas, SaveDC(canvas.Handle())};
        ResetCanvasTools(canvas);
        const TRect& device = painter.DeviceRect();
        // TMapRectPainter::Step reads this rectangle back to clip each of its painters.
        deviceInfo_.SetClipRect(device);
        IntersectClipRect(canvas.Handle(), device.Left, device.Top, device.Right, device.Bottom);
        painter.Step(*context_);
        // Once the whole budget is spent, the older painters wait for the next step.
        if (Now() > end) break;
    }
}

} // namespace korvo

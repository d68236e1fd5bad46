// The map window's incremental painting. TMapImageIncrementalPainter keeps
// the map image (an off-screen bitmap of the window's device area), the
// areas waiting to be repainted and one rect painter per area being painted.
// It works in steps on the main thread, run by a zero-delay delayed event so
// that input is handled between steps; each step gives its rect painters 20
// ms shared newest-first, and OnPainted tells the window to show the image.
// Scrolling moves the still-valid part of the image and repaints only the
// strips that became visible; invalidations are merged into at most ten
// rectangles (CombineRects), and new areas wait 50 ms while others paint so
// that bursts collapse into one area.
//
// TProjectMapRectPainter paints one area: on its first step it builds the
// list of map painters (MapPainters.h) in the order of TProjectView::Paint,
// then runs them until the context's deadline. The area's frame and centre
// mark are drawn only here.
//
// Invariants: Context is set only while a step paints and doubles as the
// re-entrancy guard (invalidations arriving then are recorded and processed
// after the step); rect painters are kept oldest first. Main thread only.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "base/DelayEvents.h"
#include "base/RefObjects.h"
#include "model/MapPainters.h"
#include "platform/UIServices.h"
#include "platform/gdi/Canvas.h"
#include "render/DeviceInfos.h"

namespace korvo {

class TLayerView;
class TMapView;
class TProjectView;
class TTheme;

// The step budget, the wait of new areas while others paint, the most
// rectangles a merge leaves, the rectangles the region buffer holds.
inline constexpr std::chrono::milliseconds kMapImageStepBudget{20};
inline constexpr std::chrono::milliseconds kMapImagePendingWait{50};
inline constexpr size_t kMapImageMaxRects = 10;
inline constexpr size_t kMapImageRegionRects = 101;

// The union of a and b as few rectangles: the region's banded rectangles,
// neighbours within a pixel joined; eleven or more become their bounding
// rectangle, and so does a region of more than 101 rectangles.
std::vector<TRect> CombineRects(const std::vector<TRect>& a, const std::vector<TRect>& b);

// The painting of one area.
class TMapRectPainter : public TRefObject {
public:
    TMapRectPainter(TGisDatabase& database, const TRect& deviceRect, const Geomet::TDRect& worldRect);

    TGisDatabase& Database() const noexcept { return database_; }
    const TRect& DeviceRect() const noexcept { return deviceRect_; }
    const Geomet::TDRect& WorldRect() const noexcept { return worldRect_; }
    void SetArea(const TRect& deviceRect, const Geomet::TDRect& worldRect);
    const std::optional<TPaintTime>& Deadline() const noexcept { return deadline_; }
    void SetDeadline(std::optional<TPaintTime> deadline) noexcept { deadline_ = deadline; }

    // Builds the list on the first call, then runs painters until the
    // context's time is up; a painter that raises is left done and the
    // next one runs at the next step. The project clip is released at the end.
    void Step(TPaintContext& context);
    // (Index, count) while built and not finished, else (0, 0).
    void GetProgress(int32_t& done, int32_t& total) const;
    bool IsFinished() const noexcept { return built_ && index_ >= PainterCount(); }
    int PainterCount() const noexcept { return static_cast<int>(painters_.size()); }
    TMapPainter* GetPainter(int index) const { return painters_.at(static_cast<size_t>(index)).Get(); }

    // ---- Building
    void AddPainter(TMapPainter* painter);
    TDelayedShapesPainter& GetLayerDelayed();
    TDelayedShapesPainter& GetMapDelayed();
    TDelayedShapesPainter& GetProjectDelayed();
    void FlushLayerDelayed();
    void FlushMapDelayed();
    void FlushProjectDelayed();
    void AddLayerEvents(TLayer& layer, bool visible, uint8_t when);
    void AddMapEvents(TMap& map, bool visible, uint8_t when);
    void AddProjectEvents(const std::string& projectID, uint8_t when);
    void AddMapWindowEvents(uint8_t when);
    void AddDbEvents(uint8_t when);
    void AddLayerPainter(TLayer& layer, bool visible, TVisibleStyles* visibleStyles);
    void AddLayerVertexPainter(TLayer& layer);
    void AddRasterMapPainter(TRasterMap& map, bool visible, TPrefs* prefs);
    void AddRasterMapGridPainter(TRasterMap& map, bool grid, bool cells);
    void AddAreaBounds(const Geomet::TDRect& rect);
    void AddLayer(TLayerView& layerView, TPaintParams& params);
    void AddMap(TMapView& mapView, TPaintParams& params, TPrefs* prefs);
    void AddProject(TProjectView& projectView, TPaintParams& params);

protected:
    ~TMapRectPainter() override;
    // Fills the painter list; nothing in the base.
    virtual void Build(TPaintParams& params);

private:
    TGisDatabase& database_;
    std::vector<ComPtr<TMapPainter>> painters_;
    bool built_ = false;
    int index_ = 0;
    ComPtr<TDelayedShapesPainter> layerDelayed_, mapDelayed_, projectDelayed_;
    TRect deviceRect_;
    Geomet::TDRect worldRect_;
    std::optional<TPaintTime> deadline_;
};

// One area of a project view.
class TProjectMapRectPainter : public TMapRectPainter {
public:
    TProjectMapRectPainter(TProjectView& projectView, const TRect& deviceRect, const Geomet::TDRect& worldRect);
    TProjectView& ProjectView() const noexcept { return projectView_; }

protected:
    ~TProjectMapRectPainter() override = default;
    void Build(TPaintParams& params) override;

private:
    TProjectView& projectView_;
};

class TMapImageIncrementalPainter {
public:
    using TPaintedHandler = std::function<void(TMapImageIncrementalPainter& sender)>;

    // window: the owner of the progress bar (the window's widget, handed to
    // the UI services; may be nil); theme (may be nil) is referenced; clock
    // stands in for the performance counter (steady_clock when empty).
    TMapImageIncrementalPainter(void* window, TTheme* theme, TMessageClock clock = {});
    virtual ~TMapImageIncrementalPainter();
    TMapImageIncrementalPainter(const TMapImageIncrementalPainter&) = delete;
    TMapImageIncrementalPainter& operator=(const TMapImageIncrementalPainter&) = delete;

    // Called after every step.
    TPaintedHandler OnPainted;

    // The map image; nil before the first device state.
    TBitmap* Bitmap() const noexcept { return bitmap_.get(); }
    TDeviceInfo& DeviceInfo() noexcept { return deviceInfo_; }
    TProjectView* ProjectView() const noexcept { return projectView_; }
    // Drops the rect painters; pending areas stay.
    void SetProjectView(TProjectView* view);
    // Drops the rect painters and the pending areas.
    void Clear();
    bool IsIdle() const noexcept { return rectPainters_.empty() && pendingRects_.empty(); }
    bool Painting() const noexcept { return context_ != nullptr; }

    // Device rectangles to repaint; merged at once unless a step paints.
    void Invalidate(const std::vector<TRect>& rects);
    // A copy of info is applied at once unless a step paints.
    void SetDeviceInfo(const TDeviceInfo& info);

    // One step: run by the step event, or directly.
    void Step();
    TDelayedEvent& StepEvent() noexcept { return stepEvent_; }

    const std::vector<Geomet::TDRect>& PendingRects() const noexcept { return pendingRects_; }
    int RectPainterCount() const noexcept { return static_cast<int>(rectPainters_.size()); }
    TMapRectPainter& GetRectPainter(int index) const { return *rectPainters_.at(static_cast<size_t>(index)); }

protected:
    // The rect painter of a new area.
    virtual ComPtr<TMapRectPainter> NewRectPainter(TProjectView& view, const TRect& deviceRect,
                                                   const Geomet::TDRect& worldRect);

private:
    TPaintTime Now() const { return clock_ ? clock_() : std::chrono::steady_clock::now(); }
    TRect DeviceArea(const Geomet::TDRect& world) const;
    void ProcessInvalidations();
    void MergeDirtyRects();
    void ApplyDeviceInfo();
    void PaintStep();
    void StartPending();
    void RunRectPainters();
    void FillWithWindowColour(const std::vector<TRect>& rects);
    void SetProgress(int32_t done, int32_t total);

    void* window_;
    ComPtr<TTheme> theme_;
    TMessageClock clock_;
    std::unique_ptr<TBitmap> bitmap_;
    TDeviceInfo deviceInfo_;
    TDeviceTransform lastTransform_;
    bool initialized_ = false;
    std::unique_ptr<TPaintProgress> progress_;
    TMessageBasedDelayedEvent stepEvent_;
    TProjectView* projectView_ = nullptr;
    std::vector<ComPtr<TMapRectPainter>> rectPainters_;
    ComPtr<TPaintContext> context_;
    std::unique_ptr<TDeviceInfo> newDeviceInfo_;
    std::vector<TRect> dirtyRects_;
    std::optional<TPaintTime> pendingSince_;
    std::vector<Geomet::TDRect> pendingRects_;
    bool arrivedWhilePainting_ = false;
};

} // namespace korvo

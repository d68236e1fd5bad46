// The state of one step of the map window's incremental painting, handed to
// every map painter of the step (MapPainters.h): the paint parameters of the
// step's canvas, the project view, the paint surface for script events, the
// display theme and the deadline of the current time slice. The context also
// clips the canvas to the project view's visibility area at most once per
// rect painter's turn (ApplyProjectClip), for every non-zero clip mode, and
// undoes that clip with the canvas tools reset (ReleaseProjectClip).
//
// The clock stands in for the performance counter: steady_clock unless the
// owner gives another (tests give a manual one). A deadline of none never
// times out. Main thread only.
#pragma once

#include <chrono>
#include <optional>

#include "base/RefObjects.h"
#include "platform/MessageQueue.h"
#include "render/DeviceInfos.h"

namespace korvo {

class TGisDatabase;
class TProjectView;
class TTheme;
struct IDispatch;

using TPaintTime = std::chrono::steady_clock::time_point;

class TPaintContext : public TRefObject {
public:
    // params is copied; surface (may be nil) is referenced; theme is not counted.
    TPaintContext(TProjectView& projectView, TTheme* theme, IDispatch* surface, const TPaintParams& params,
                  TMessageClock clock = {});

    TGisDatabase* Database() const noexcept { return database_; }
    TProjectView& ProjectView() const noexcept { return projectView_; }
    TPaintParams& Params() noexcept { return params_; }
    IDispatch* Surface() const noexcept { return surface_.Get(); }
    TTheme* Theme() const noexcept { return theme_; }

    // The end of the current time slice; none: no deadline.
    const std::optional<TPaintTime>& Deadline() const noexcept { return deadline_; }
    void SetDeadline(std::optional<TPaintTime> deadline) noexcept { deadline_ = deadline; }
    TPaintTime Now() const { return clock_ ? clock_() : std::chrono::steady_clock::now(); }
    // Past the deadline; never without one.
    bool TimeIsUp() const { return deadline_ && Now() > *deadline_; }

    // Clips the canvas to the visibility area once (every non-zero clip
    // mode saves the DC first); false when the area gives no drawable path.
    bool ApplyProjectClip();
    // Restores the DC saved by ApplyProjectClip and resets the canvas tools;
    // the next ApplyProjectClip clips again.
    void ReleaseProjectClip();
    bool ClipApplied() const noexcept { return clipApplied_; }

protected:
    ~TPaintContext() override;

private:
    TGisDatabase* database_;
    TProjectView& projectView_;
    TPaintParams params_;
    ComPtr<IDispatch> surface_;
    TTheme* theme_;
    TMessageClock clock_;
    std::optional<TPaintTime> deadline_;
    bool clipApplied_ = false;
    bool clipActive_ = false;
    int savedDC_ = 0;
    bool mayPaint_ = true;
};

} // namespace korvo

// The paint context of one incremental painting step and its project clip.
#include "model/PaintContexts.h"

#include "model/ProjectViews.h"
#include "platform/gdi/Gdi.h"
#include "render/GraphicUtils.h"

namespace korvo {

TPaintContext::TPaintContext(TProjectView& projectView, TTheme* theme, IDispatch* surface, const TPaintParams& params,
                             TMessageClock clock)
    : database_(projectView.Database()), projectView_(projectView), params_(params), surface_(surface),
      theme_(theme), clock_(std::move(clock)) {}

TPaintContext::~TPaintContext() {
    ReleaseProjectClip();
}

bool TPaintContext::ApplyProjectClip() {
    // A second call returns the first answer. Saving the DC again would overwrite savedDC_, the
    // state that ReleaseProjectClip has to return to.
    if (clipApplied_) return mayPaint_;
    clipApplied_ = true;
    clipActive_ = projectView_.ClipMode != 0;
    mayPaint_ = true;
    if (clipActive_) {
        const HDC dc = params_.Canvas->Handle();
        // Saved before the path is built, so ReleaseProjectClip has a state to restore even when
        // no path results and mayPaint_ becomes false.
        savedDC_ = SaveDC(dc);
        // RGN_AND intersects the path with the clip region already on the DC, so an earlier,
        // narrower clip stays in force.
        if (BuildClipContourPath(projectView_.ClipContour(), params_))
            SelectClipPath(dc, RGN_AND);
        else
            mayPaint_ = false;
    }
    return mayPaint_;
}

void TPaintContext::ReleaseProjectClip() {
    if (!clipApplied_) return;
    clipApplied_ = false;
    if (!clipActive_) return;
    clipActive_ = false;
    RestoreDC(params_.Canvas->Handle(), savedDC_);
    ResetCanvasTools(*params_.Canvas);
}

} // namespace korvo

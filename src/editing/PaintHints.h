// A paint hint: an editor that only draws one contour in the edit window
// (the marks of the adjusters, rubber bands, previews of the tools).
//
// Every change of its contour or style redraws exactly what changes: an
// overlay hint is drawn in XOR, so drawing it again removes it; a hint of
// the paint pass invalidates its area, grown by 2 mm on paper, before and
// after the change. Changes may be bracketed (BeginChange/EndChange) so that
// the old picture goes once and the new one comes once. The pen's mode
// always follows Overlay: XOR for an overlay, copy otherwise.
#pragma once

#include <cstdint>
#include <memory>

#include "editing/ZeEditors.h"
#include "geometry/Complex.h"
#include "render/GraphicUtils.h"

namespace korvo {

// Pen modes by their index in PenModeNames.
constexpr uint8_t kPenModeXor = 14;
// Paper metres by which a painted hint's invalidated area is grown.
constexpr double kPaintHintMargin = 0.002;

// Clear style, white colour and hatch, opaque.
TBrushInfo ClearBrushInfo();

// Takes part in no dispatch pass: it receives no input, it only paints.
// Invariant: Pen().Mode is kPenModeXor when Overlay, kPenModeCopy otherwise.
class TPaintHint : public TEditor {
public:
    // worldCoordinates: the contour is in world coordinates, else in paper metres.
    explicit TPaintHint(bool worldCoordinates);

    const ContoursAndComplex::TContour& Contour() const noexcept { return *contour_; }
    const TPenInfo& Pen() const noexcept { return pen_; }
    const TBrushInfo& Brush() const noexcept { return brush_; }
    int32_t ChangeCount() const noexcept { return changeCount_; }
    bool Erased() const noexcept { return erased_; }
    bool WorldCoordinates() const noexcept { return worldCoordinates_; }
    bool Overlay() const noexcept { return overlay_; }
    bool Visible() const noexcept { return visible_; }

    // Each does nothing for an equal value; nil counts as an empty contour.
    void SetContour(const ContoursAndComplex::TContour* contour);
    void SetPen(const TPenInfo& pen);
    void SetBrush(const TBrushInfo& brush);
    void SetOverlay(bool value);
    void SetVisible(bool value);

    void BeginChange();
    // EAssertionFailed without a matching BeginChange.
    void EndChange();
    // Removes the old picture once per change (in a showing window).
    void Erase();
    void Redraw();

    void DrawOverlay(TCanvas& canvas) override;
    void WindowNotify(TEditWindowEvent event) override;
    void Paint(TCanvas& canvas) override;

protected:
    ~TPaintHint() override;

private:
    template <class F> void Change(F&& change);
    bool InShowingWindow() const;

    std::unique_ptr<ContoursAndComplex::TContour> contour_;
    TPenInfo pen_;
    TBrushInfo brush_;
    int32_t changeCount_ = 0;
    bool erased_ = false;
    bool worldCoordinates_;
    bool overlay_ = true;
    bool visible_ = true;
};

} // namespace korvo

// The paint hint and its change protocol.
#include "editing/PaintHints.h"

#include "render/DeviceInfos.h"

namespace korvo {

using ContoursAndComplex::TContour;

TBrushInfo ClearBrushInfo() {
    return MakeBrushInfo(kBrushStyleClear, clWhite, clWhite, 0);
}

// The XOR pen matches the initial overlay_ value of true, so the pen mode invariant holds from the
// start.
TPaintHint::TPaintHint(bool worldCoordinates)
    : contour_(std::make_unique<TContour>()),
      pen_(MakePenInfo(2, 0x3F3F3F, kPenModeXor, 0, 0)),
      brush_(ClearBrushInfo()),
      worldCoordinates_(worldCoordinates) {
    SetOptions(0);
}

TPaintHint::~TPaintHint() = default;

bool TPaintHint::InShowingWindow() const {
    return Window() && Window()->isVisible();
}

// The old picture is removed while the old state is still in place, then change alters the state
// and EndChange draws the new one. EndChange also runs on an exception, otherwise the count would
// stay raised and later changes would not be redrawn.
template <class F> void TPaintHint::Change(F&& change) {
    BeginChange();
    try {
        Erase();
        change();
    } catch (...) {
        EndChange();
        throw;
    }
    EndChange();
}

void TPaintHint::SetContour(const TContour* contour) {
    if (contour_->IsEqual(contour)) return;
    Change([&] { contour_->Assign(contour); });
}

void TPaintHint::SetPen(const TPenInfo& pen) {
    if (SamePenInfo(pen, pen_)) return;
    Change([&] {
        pen_ = pen;
        // The caller's mode is overridden to keep the invariant.
        pen_.Mode = overlay_ ? kPenModeXor : kPenModeCopy;
    });
}

void TPaintHint::SetBrush(const TBrushInfo& brush) {
    if (SameBrushInfo(brush, brush_)) return;
    Change([&] { brush_ = brush; });
}

void TPaintHint::SetOverlay(bool value) {
    if (value == overlay_) return;
    Change([&] {
        overlay_ = value;
        // Erase has already run in the old mode, so an XOR picture is gone before the pen turns to
        // copy.
        pen_.Mode = overlay_ ? kPenModeXor : kPenModeCopy;
    });
}

void TPaintHint::SetVisible(bool value) {
    if (value == visible_) return;
    Change([&] { visible_ = value; });
}

void TPaintHint::BeginChange() {
    // Only the outermost bracket resets the flag; nested ones share its single erase.
    if (changeCount_ == 0) erased_ = false;
    ++changeCount_;
}

void TPaintHint::EndChange() {
    KORVO_ASSERT(changeCount_ > 0);
    if (--changeCount_ == 0 && erased_ && Window()) Redraw();
}

void TPaintHint::Erase() {
    // Once per bracket: a second XOR drawing would bring the old picture back.
    if (erased_ || !InShowingWindow()) return;
    Redraw();
    // Set even if Redraw drew nothing because the hint is hidden; this lets EndChange draw a hint
    // that has just been made visible.
    erased_ = true;
}

void TPaintHint::Redraw() {
    TEditWindow* const window = Window();
    if (!window || !visible_) return;
    if (overlay_) {
        PaintNow();
        return;
    }
    Geomet::TDRect bounds;
    if (!contour_->GetBounds(bounds)) return;
    if (worldCoordinates_) bounds = window->DeviceInfo().Projection().ForwardRect(bounds);
    // Done after the conversion to paper, as the margin is in paper metres: 0.100 to 0.200 becomes
    // 0.098 to 0.202.
    bounds.Init(bounds.X1 - kPaintHintMargin, bounds.Y1 - kPaintHintMargin, bounds.X2 + kPaintHintMargin,
                bounds.Y2 + kPaintHintMargin);
    window->InvalidatePaperRect(bounds);
}

void TPaintHint::DrawOverlay(TCanvas& canvas) {
    TEditor::DrawOverlay(canvas);
    // A hidden hint is not on the picture, so the window's own overlay
    // passes must not draw it either.
    if (!overlay_ || !visible_ || !InShowingWindow() || contour_->IsEmpty()) return;
    TDeviceInfo& info = GetDeviceInfo();
    const double scale = info.Projection().GetScale();
    if (worldCoordinates_)
        info.DrawWorldContour(canvas, *contour_, pen_, ClearBrushInfo(), scale);
    else
        info.DrawPaperContour(canvas, *contour_, pen_, ClearBrushInfo(), scale);
}

void TPaintHint::Paint(TCanvas& canvas) {
    TEditor::Paint(canvas);
    if (!visible_ || overlay_ || contour_->IsEmpty()) return;
    TDeviceInfo& info = GetDeviceInfo();
    // ForwardContour converts in place, so it works on a copy and contour_ stays in world
    // coordinates.
    ContoursAndComplex::TBorrowedContour copy;
    copy->Assign(contour_.get());
    if (worldCoordinates_) info.Projection().ForwardContour(*copy);
    info.DrawPaperContour(canvas, *copy, pen_, brush_, info.Projection().GetScale());
}

void TPaintHint::WindowNotify(TEditWindowEvent event) {
    // For an overlay the same call draws the hint on ewnAdded and removes it on ewnRemoving.
    if (event == ewnAdded || event == ewnRemoving) Redraw();
    TEditor::WindowNotify(event);
}

} // namespace korvo

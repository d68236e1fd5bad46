// Paint hints: the change protocol (no redraw for equal values, one erase and
// one draw per bracket), the pen mode that follows Overlay, the area a
// painted hint invalidates, and the pixels of both kinds of hint.
#include <gtest/gtest.h>

#include <functional>

#include "editing/EditingTestRig.h"
#include "editing/PaintHints.h"
#include "render/Projections.h"
#include "support/MessageOf.h"

namespace korvo::editing_test {

using ContoursAndComplex::TContour;
using Geomet::TDPoint;
using Geomet::TDRect;

namespace {

// Counts its overlay drawings.
class TCountingHint : public TPaintHint {
public:
    using TPaintHint::TPaintHint;
    int draws = 0;
    // Counts and then forwards, so the pixels still change. An XOR picture is erased by drawing it
    // again, which is why an erase counts as a draw too.
    void DrawOverlay(TCanvas& canvas) override {
        ++draws;
        TPaintHint::DrawOverlay(canvas);
    }
};

// The rig's window at scale 0.01 about the world origin, recording the
// clip box of every paint.
struct HintRig : EditWindowRig {
    ComPtr<TMatrixProjectionNavigator> navigator{new TMatrixProjectionNavigator()};
    int paints = 0;
    TRect lastClip{};

    // The first full paint happens here and the counter is reset afterwards, so tests count only
    // the paints they cause. The paint callback captures this, so the rig must stay at the same
    // address while the window can paint.
    HintRig() {
        window.AddEditor(navigator.Get());
        navigator->Navigate({0, 0}, false, 0.01);
        window.SetOnPaint([this](TDeviceInfo& info, TCanvas& canvas) {
            ++paints;
            lastClip = info.ClipRect();
            PaintCells(info, canvas);
        });
        window.Invalidate();
        window.Update();
        paints = 0;
    }

    // The hint is not yet attached to the window; each test calls AddEditor itself and can set the
    // hint up before that.
    ComPtr<TCountingHint> Hint(bool world, bool overlay) {
        ComPtr<TCountingHint> hint(new TCountingHint(world));
        hint->SetOverlay(overlay);
        return hint;
    }
};

// The caller keeps ownership. Tests pass the raw pointer to SetContour, sometimes more than once,
// so the returned object is held for the whole test.
std::unique_ptr<TContour> RectContour(double x1, double y1, double x2, double y2) {
    auto contour = std::make_unique<TContour>();
    TDRect r;
    r.Init(x1, y1, x2, y2);
    contour->AddRect(r, true);
    return contour;
}

// Uses copy mode on purpose, so that a switch to XOR made by the hint is visible in the stored
// pen.
TPenInfo SolidPen(TColor color) {
    return MakePenInfo(kPenStyleSolid, color, kPenModeCopy, 0, 0);
}

} // namespace

TEST(PaintHintTest, StartsAsADottedXorOverlayThatTakesNoInput) {
    const ComPtr<TPaintHint> hint(new TPaintHint(true));
    EXPECT_EQ(hint->Options(), 0);
    EXPECT_TRUE(hint->Contour().IsEmpty());
    EXPECT_TRUE(SamePenInfo(hint->Pen(), MakePenInfo(2, 0x3F3F3F, kPenModeXor, 0, 0)));
    EXPECT_TRUE(SameBrushInfo(hint->Brush(), MakeBrushInfo(kBrushStyleClear, clWhite, clWhite, 0)));
    EXPECT_TRUE(hint->Overlay());
    EXPECT_TRUE(hint->Visible());
    EXPECT_TRUE(hint->WorldCoordinates());
    EXPECT_FALSE(ComPtr<TPaintHint>(new TPaintHint(false))->WorldCoordinates());
}

TEST(PaintHintTest, EqualValuesDrawNothingAndChangesEraseAndDrawOnce) {
    HintRig rig;
    const ComPtr<TCountingHint> hint = rig.Hint(false, true);
    const auto square = RectContour(0.01, 0.01, 0.03, 0.03);
    const auto other = RectContour(0.02, 0.02, 0.05, 0.04);
    // The first table row sets this same contour again and expects no drawing, so it relies on
    // this call.
    hint->SetContour(square.get());
    rig.window.AddEditor(hint.Get());
    const TPenInfo redPen = SolidPen(clRed);
    const TBrushInfo solid = MakeBrushInfo(kBrushStyleSolid, clRed, 0, 0);
    const struct {
        const char* name;
        std::function<void()> same;
        std::function<void()> change;
    } cases[] = {
        {"contour", [&] { hint->SetContour(square.get()); }, [&] { hint->SetContour(other.get()); }},
        {"pen", [&] { hint->SetPen(hint->Pen()); }, [&] { hint->SetPen(redPen); }},
        {"brush", [&] { hint->SetBrush(hint->Brush()); }, [&] { hint->SetBrush(solid); }},
        {"overlay", [&] { hint->SetOverlay(true); }, [&] { hint->SetOverlay(false), hint->SetOverlay(true); }},
        {"visible", [&] { hint->SetVisible(true); }, [&] { hint->SetVisible(false), hint->SetVisible(true); }},
    };
    // The rows share one hint and run in order, each leaving its change behind: after the loop the
    // hint has the other contour, a red pen and a solid brush.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        hint->draws = 0;
        c.same();
        EXPECT_EQ(hint->draws, 0);
        c.change();
        // One draw erases the old picture and one puts up the new one. In the overlay and visible
        // rows the first setter accounts for the erase and the second for the draw.
        EXPECT_EQ(hint->draws, 2);
        EXPECT_EQ(hint->ChangeCount(), 0);
    }
    // Two setters in one bracket: the old picture goes once, the new one comes once.
    hint->draws = 0;
    // Both setters fall inside the bracket, so the count is 1 before EndChange, for the erase, and
    // 2 after it. Without the bracket two separate changes would make 4.
    hint->BeginChange();
    hint->SetContour(square.get());
    hint->SetPen(SolidPen(clWhite));
    EXPECT_EQ(hint->draws, 1);
    hint->EndChange();
    EXPECT_EQ(hint->draws, 2);
    EXPECT_TRUE(hint->Erased());
    // The XOR picture is whole: painting the cells again with the overlay on gives the same image.
    EXPECT_EQ(rig.Picture(), rig.Expected({hint.Get()}));
    // Guards the comparison above, which would prove nothing if the hint left no mark on the
    // picture.
    EXPECT_NE(rig.Picture(), rig.Expected());
    hint->SetVisible(false);
    EXPECT_EQ(rig.Picture(), rig.Expected());
    // A hidden hint stays off the picture through the window's own overlay passes.
    rig.window.InvalidateDeviceRect({0, 0, 250, 400});
    rig.window.Update();
    EXPECT_EQ(rig.Picture(), rig.Expected());
    hint->SetVisible(true);
    // A full repaint with the hint shown must leave it drawn exactly once, as a second XOR pass
    // would cancel the first.
    rig.window.Invalidate();
    rig.window.Update();
    EXPECT_EQ(rig.Picture(), rig.Expected({hint.Get()}));
    // An EndChange without its BeginChange fails an assertion. Comparing rfind at position 0 with
    // 0 tests for a prefix, so the rest of the message may vary.
    EXPECT_EQ(test::MessageOf<EAssertionFailed>([&] { hint->EndChange(); }).rfind(
                  "Assertion failure (PaintHints.cpp", 0),
              0u);
}

TEST(PaintHintTest, ThePenModeFollowsOverlay) {
    const ComPtr<TPaintHint> hint(new TPaintHint(false));
    hint->SetPen(SolidPen(clRed));
    EXPECT_EQ(hint->Pen().Mode, kPenModeXor);
    hint->SetOverlay(false);
    EXPECT_EQ(hint->Pen().Mode, kPenModeCopy);
    // The opposite direction: an XOR pen given to a painted hint is stored in copy mode. Only the
    // mode is overridden, and the colour stays as passed.
    TPenInfo xorPen = SolidPen(clWhite);
    xorPen.Mode = kPenModeXor;
    hint->SetPen(xorPen);
    EXPECT_EQ(hint->Pen().Mode, kPenModeCopy);
    EXPECT_EQ(hint->Pen().Color, clWhite);
    // Switching the overlay also rewrites the mode of the pen already stored, with no new SetPen.
    hint->SetOverlay(true);
    EXPECT_EQ(hint->Pen().Mode, kPenModeXor);
}

TEST(PaintHintTest, APaintedHintInvalidatesItsBoundsPlusTwoMillimetres) {
    for (const bool world : {true, false}) {
        SCOPED_TRACE(world ? "world" : "paper");
        HintRig rig;
        const ComPtr<TCountingHint> hint = rig.Hint(world, false);
        rig.window.AddEditor(hint.Get());
        rig.window.Update();
        EXPECT_EQ(rig.paints, 0); // an empty contour invalidates nothing
        // Hiding and showing would normally invalidate the hint's area, but with an empty contour
        // there is no area and no paint follows.
        hint->SetVisible(false);
        hint->SetVisible(true);
        rig.window.Update();
        EXPECT_EQ(rig.paints, 0);

        const TDRect visible = rig.Info().PaperBounds();
        // A rectangle in the middle of the view, in the hint's coordinates.
        TDRect paper;
        paper.Init(visible.X1 + 0.02, visible.Y1 + 0.02, visible.X1 + 0.04, visible.Y1 + 0.03);
        // For a world hint the paper rectangle is projected back, so both runs cover the same
        // place on paper and can share the expected clip box.
        const TDRect r = world ? rig.Info().Projection().InverseRect(paper) : paper;
        const auto contour = RectContour(r.X1, r.Y1, r.X2, r.Y2);
        hint->SetContour(contour.get());
        rig.window.Update();
        EXPECT_EQ(rig.paints, 1);
        TDRect grown;
        // Paper units are metres, so 0.002 is 2 mm: the left side moves from 0.020 to 0.018 past
        // the visible edge and the right side from 0.040 to 0.042.
        grown.Init(paper.X1 - 0.002, paper.Y1 - 0.002, paper.X2 + 0.002, paper.Y2 + 0.002);
        const TRect d = rig.Info().PaperRectToDeviceRect(grown);
        // The clip box is one pixel wider on each side than the converted rectangle. The former
        // contour was empty, so no old area is merged into it.
        EXPECT_EQ(rig.lastClip, (TRect{d.Left - 1, d.Top - 1, d.Right + 1, d.Bottom + 1}));
    }
}

TEST(PaintHintTest, APaintedHintIsDrawnWithItsBrushAndGoesWhenHidden) {
    HintRig rig;
    const ComPtr<TCountingHint> hint = rig.Hint(false, false);
    rig.window.AddEditor(hint.Get());
    const TDRect visible = rig.Info().PaperBounds();
    const auto contour =
        RectContour(visible.X1 + 0.01, visible.Y1 + 0.01, visible.X1 + 0.03, visible.Y1 + 0.02);
    hint->SetPen(SolidPen(clBlack));
    hint->SetBrush(MakeBrushInfo(kBrushStyleSolid, clRed, 0, 0));
    hint->SetContour(contour.get());
    rig.window.Update();
    // The centre of the rectangle, 10 mm from its left and right sides and 5 mm from the other
    // two, so the black pen does not reach the sampled pixel.
    const TPoint inside = rig.Info().PaperToDevice({visible.X1 + 0.02, visible.Y1 + 0.015});
    EXPECT_EQ(rig.Picture().pixel(inside.X, inside.Y), qRgb(255, 0, 0));
    hint->SetVisible(false);
    // A painted hint is not erased by XOR; it disappears when the invalidated area is repainted,
    // so the picture is compared after Update.
    rig.window.Update();
    EXPECT_EQ(rig.Picture(), rig.Expected());
}

} // namespace korvo::editing_test

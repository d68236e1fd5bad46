// The adjuster: the base of the mouse tools that take points from the user
// and snap them to existing geometry.
//
// For every mouse event TAdjuster works out the adjusted point: the world
// point of the current glue when the cursor is snapped, else the world point
// under the cursor. Where glues come from is the subclass's FindGlue; without
// automatic snapping a glue is found only on the adjust key and kept while
// the cursor stays within the aperture square around it. The adjuster also
// keeps auxiliary lines (infinite lines and whole circles made from edges,
// F2 / Ctrl+F2), draws its marks as paint hints of the window's paint pass,
// and warns in a THintWindow2 when two glues of one kind lie so close that
// the snap is ambiguous, offering a key that zooms in on them and back.
// Main thread only.
#pragma once

#include <QWidget>

#include <cstdint>
#include <memory>
#include <string>

#include "base/RefObjects.h"
#include "editing/Glues.h"
#include "editing/PaintHints.h"
#include "editing/ZeEditors.h"
#include "geometry/Geomet.h"
#include "platform/ComBase.h"

class QEvent;

namespace korvo {

class TKorvoOptionsNotifyClient;

// ---- Auxiliary lines ------------------------------------------------------------------

// A straight edge (|convexity| <= 1e-15) stands for the infinite line
// through its ends, a curved one for the whole circle its arc lies on.
class TAuxiliaryEdge : public TRefObject {
public:
    explicit TAuxiliaryEdge(const Geomet::TDArc& edge) : Edge(edge) {}
    // World coordinates.
    Geomet::TDArc Edge;

protected:
    ~TAuxiliaryEdge() override = default;
};

class TAuxiliaryEdgeList : public TRefObjectList {
public:
    TAuxiliaryEdgeList() : TRefObjectList(true) {}
    TAuxiliaryEdge* GetItem(int32_t index) const { return static_cast<TAuxiliaryEdge*>(Get(index)); }
};

// The circle of a curved edge; false for a straight edge or one without a centre.
bool AuxiliaryCircle(const Geomet::TDArc& edge, Geomet::TDPoint& center, double& radius);
// The first line of list equal to edge: a straight edge equals a straight
// line whose ends both lie on its line within 1e-15, a curved one a circle of
// the same centre and radius within 1e-15. Nil for a degenerate edge.
TAuxiliaryEdge* FindAuxiliaryEdge(const TAuxiliaryEdgeList& list, const Geomet::TDArc& edge);
// The equal line already in list, or a new one appended; nil for a
// degenerate edge (both ends exactly equal).
TAuxiliaryEdge* AddAuxiliaryEdge(TAuxiliaryEdgeList& list, const Geomet::TDArc& edge);
// Clears target and adds every line of source; a nil source fails an assertion.
void AssignAuxiliaryEdges(TAuxiliaryEdgeList& target, const TAuxiliaryEdgeList* source);
// Distance from point to the infinite line, or |distance to the centre - radius|.
double AuxiliaryEdgeDistance(const Geomet::TDArc& edge, const Geomet::TDPoint& point);

// ---- Hint window ------------------------------------------------------------------------

// A frameless tool window that shows word-wrapped text in the tooltip font,
// never takes the focus or the mouse, and is shown without activation.
class THintWindow2 : public QWidget {
public:
    explicit THintWindow2(QWidget* parent = nullptr);

    const std::string& Text() const noexcept { return text_; }
    // Resized to the text (width + 6, height + 4) unless it is being shown.
    void SetText(const std::string& text);
    TColor Color() const noexcept { return color_; }
    void SetColor(TColor color);
    bool Activating() const noexcept { return activating_; }
    // The steady-clock milliseconds of the last showing.
    uint64_t LastActivation() const noexcept { return lastActivation_; }

    // The text's word-wrapped extent for maxWidth, widened by 6 and heightened by 2.
    QRect CalcHintRect(int maxWidth, const std::string& text) const;
    // The rectangle grown by 4 in height and pushed inside the screen
    // (right and bottom edges first, then left and top).
    QRect ShownRect(QRect rect) const;
    // Takes text and shows the window at ShownRect (rect) without activation;
    // on a real screen, more than 250 ms after the last showing and for a
    // text under 100 characters, it fades or slides in over 100 ms as the
    // tooltip effects ask.
    void ActivateHint(const QRect& rect, const std::string& text);
    void ReleaseHandle() { hide(); }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    std::string text_;
    TColor color_;
    bool activating_ = false;
    uint64_t lastActivation_ = 0;
};

// The events that end a hint: keys, mouse buttons and wheel (not plain
// moves), non-client mouse moves, application (de)activation and shortcuts.
bool IsHintEndingEvent(const QEvent& event);

// ---- Adjuster -------------------------------------------------------------------------

// The previous view before the jump to an ambiguous glue.
struct TAdjusterSavedView {
    bool Saved = false;
    Geomet::TDPoint Center;
    double Scale = 0;
};

// The shortcut value (virtual key + scShift/scCtrl/scAlt) of a key event.
uint16_t KeyShortCut(uint16_t key, TShiftState shift);
// The text of a shortcut value as the platform writes it.
std::string ShortCutText(uint16_t shortCut);

class TAdjuster : public TEditor {
public:
    // Colour of the glue and aperture marks.
    static constexpr TColor kGlueMarkColor = 0x3C14DC;

    TAdjuster();

    bool AutoAdjust() const noexcept { return autoAdjust_; }
    void SetAutoAdjust(bool value);
    TGlue* Glue() const noexcept { return glue_.Get(); }
    // Stores the glue; AdjustedPoint becomes its point (or the cursor's world
    // point for nil); then UpdateGlueMark.
    void SetGlue(TGlue* glue);
    TGlueList& FoundGlues() noexcept { return foundGlues_; }
    const TPoint& CursorPos() const noexcept { return cursorPos_; }
    const Geomet::TDPoint& AdjustedPoint() const noexcept { return adjustedPoint_; }
    TPaintHint& GlueMark() const noexcept { return *glueMark_; }
    TPaintHint& ApertureMark() const noexcept { return *apertureMark_; }
    TPaintHint& AuxiliaryMark() const noexcept { return *auxiliaryMark_; }
    TPaintHint& GuideMark() const noexcept { return *guideMark_; }
    TAuxiliaryEdgeList& AuxiliaryEdges() noexcept { return auxiliaryEdges_; }
    TAuxiliaryEdgeList& GuideEdges() noexcept { return guideEdges_; }
    THintWindow2& AmbiguityHint() const noexcept { return *ambiguityHint_; }
    const Geomet::TDPoint& AmbiguousPoint() const noexcept { return ambiguousPoint_; }
    double AmbiguityScale() const noexcept { return ambiguityScale_; }
    const TAdjusterSavedView& SavedView() const noexcept { return savedView_; }

    // Paper metres.
    double GlueMarkSize = 0.005;
    bool ShowGlueMark = true;
    double Aperture = 0.0015;
    bool ShowAperture = true;
    bool AmbiguityCheck = false;

    void TrackCursor(TShiftState shift, const TPoint& devicePoint);
    void UpdateGlueMark();
    void UpdateApertureMark(const TPoint& devicePoint);
    void UpdateAuxiliaryMarks();
    // F2: removes the lines under the adjusted point, or makes new ones.
    void CreateAuxiliaryLines();
    // Ctrl+F2.
    void ClearAuxiliaryLines();
    void SaveView();
    void RestoreView();
    // Tag 1 toggles AutoAdjust, 2 creates, 3 clears the auxiliary lines.
    void MenuCommand(int32_t tag);

    void TrackPoint(const TPoint& point) override;
    void MouseDown(TMouseButton button, TShiftState shift, const TPoint& point) override;
    void MouseMove(TShiftState shift, const TPoint& point) override;
    void MouseUp(TMouseButton button, TShiftState shift, const TPoint& point) override;
    void KeyDown(uint16_t key, TShiftState shift) override;
    void WindowNotify(TEditWindowEvent event) override;
    void FillContextMenu(TContextMenu& menu) override;

    // A subclass may restyle its own hints; runs after every change of the program options.
    virtual void UpdateHintStyles() {}
    // A subclass adds the edges near the world point from which auxiliary
    // lines are to be made.
    virtual void CollectAuxiliaryEdges(const Geomet::TDPoint&, TAuxiliaryEdgeList&) {}
    // Searches the glues around the device point, fills FoundGlues, calls
    // SetGlue with the best one and then CheckAmbiguity.
    virtual void FindGlue(TShiftState shift, const TPoint& devicePoint) = 0;
    virtual void CheckAmbiguity();

protected:
    ~TAdjuster() override;

private:
    double CurrentScale() const;
    void ShowAmbiguityHint();
    void HideAmbiguityHint();
    void ApplyOptionColors();

    bool autoAdjust_ = false;
    ComPtr<TGlue> glue_;
    TGlueList foundGlues_;
    TPoint cursorPos_;
    Geomet::TDPoint adjustedPoint_;
    ComPtr<TPaintHint> glueMark_;
    ComPtr<TPaintHint> apertureMark_;
    TAuxiliaryEdgeList auxiliaryEdges_;
    TAuxiliaryEdgeList guideEdges_;
    ComPtr<TPaintHint> auxiliaryMark_;
    ComPtr<TPaintHint> guideMark_;
    std::unique_ptr<THintWindow2> ambiguityHint_;
    Geomet::TDPoint ambiguousPoint_;
    double ambiguityScale_ = 0;
    TAdjusterSavedView savedView_;
    std::unique_ptr<TKorvoOptionsNotifyClient> optionsClient_;
};

} // namespace korvo

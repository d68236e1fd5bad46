// The measuring tool: the user clicks a chain of (snapped) points on the map
// and reads, live, the length of the last segment, the angle at the last
// but one point, the direction of the last segment, the total length and the
// area of the polygon through the points, once up to the last clicked point
// and once up to the cursor.
//
// TMeasureEditor is a GIS adjuster, so the points it gets are snapped. While
// it is in an edit window its form's controls sit on the window's context
// page "Измерения" and the chain shows as three paint hints. The tool leaves
// the window only through a command posted to its hidden window (Esc with no
// points, the "Завершить измерения" button and menu item), never inside one
// of its own handlers. Main thread only.
#pragma once

#include <QWidget>

#include <array>
#include <functional>
#include <memory>
#include <string>

#include "editing/GisAdjusters.h"
#include "geometry/Geomet.h"
#include "platform/ComBase.h"
#include "platform/MessageQueue.h"

class QAction;
class QLineEdit;
class QPushButton;

namespace korvo {

class TContextPage;
class TPaintHint;

// The name of the context page the tool shows its values on.
inline constexpr const char* MeasuresPageName = "Измерения";
inline constexpr const char* StopMeasuresCaption = "Завершить измерения";
inline constexpr const char* MeasureStartStatus = "Выбор точки начала измерений";
inline constexpr const char* MeasurePointsStatus = "Ввод точек измерений";
// The colour of the chain and its rubber bands.
constexpr TColor kMeasureHintColor = 0xF0CAA6;

// The measured values by their kind number.
enum TMeasureKind : uint8_t {
    mkLastEdgeLen = 1,
    mkTotalLen = 2,
    mkLastEdgeDirAngle = 3,
    mkLastEdgeAngle = 4,
    mkTotalSquare = 5
};

// The text of one value over the points p[0] .. p[n-1] ("%.3f" with the
// user's decimal separator, angles in degrees, minutes and seconds without
// sign or folding); empty for fewer than 2 points, and for the angle and the
// area below 3. mirrored: the window's projection turns the plane over.
std::string MeasureText(TMeasureKind kind, const Geomet::TDPointList& points, bool mirrored);

// Two panels of five read-only edits ("До последней точки", "До мыши"),
// copy buttons for the first and the stop button. Every control lives on
// Panel, the form's only child, so that it moves to a context page whole.
class TMeasuresForm : public QWidget {
    Q_OBJECT
public:
    TMeasuresForm();
    ~TMeasuresForm() override;

    QWidget* Panel;
    QLineEdit *LastEdgeLen, *LastEdgeAngle, *LastEdgeDirAngle, *TotalLen, *TotalSquare;
    QLineEdit *LastEdgeLenToMouse, *LastEdgeAngleToMouse, *LastEdgeDirAngleToMouse, *TotalLenToMouse,
        *TotalSquareToMouse;
    QAction *CopyLastEdgeLenAction, *CopyLastEdgeAngleAction, *CopyLastEdgeDirAngleAction, *CopyTotalLenAction,
        *CopyTotalSquareAction;
    QPushButton* StopMeasures;
};

using TMeasureStatusEvent = std::function<void(TObject* sender, const std::string& text)>;

class TMeasureEditor : public TGisAdjuster {
public:
    // projectView (not owned) and glueFilter may be nil; the hidden window
    // lives on queue, by default the thread's current one.
    TMeasureEditor(TProjectView* projectView, TTheme* glueFilter, TMeasureStatusEvent onStatus = {},
                   TMessageQueue* queue = nullptr);

    const Geomet::TDPointList& Points() const noexcept { return points_; }
    const Geomet::TDPoint& CursorPoint() const noexcept { return cursorPoint_; }
    TMeasuresForm& Form() const noexcept { return *form_; }
    TContextPage* ContextPage() const noexcept { return contextPage_; }
    TPaintHint& ChainHint() const noexcept { return *hints_[0]; }
    TPaintHint& BandHint() const noexcept { return *hints_[1]; }
    TPaintHint& ClosingHint() const noexcept { return *hints_[2]; }

    // The value over the clicked points, and with toCursor over them and the
    // cursor point (unless it lies within 1e-4 of the last one).
    std::string GetMeasureText(TMeasureKind kind, bool toCursor) const;
    void UpdateTexts();
    void UpdateHints();
    // Posts the command that takes the tool out of its window.
    void RequestStop();

    void MouseDown(TMouseButton button, TShiftState shift, const TPoint& point) override;
    void MouseMove(TShiftState shift, const TPoint& point) override;
    void KeyDown(uint16_t key, TShiftState shift) override;
    void WindowNotify(TEditWindowEvent event) override;
    void FillContextMenu(TContextMenu& menu) override;

protected:
    ~TMeasureEditor() override;

private:
    bool Mirrored() const;
    LRESULT HiddenWindowProc(uint32_t msg, WPARAM wParam, LPARAM lParam);

    TMeasureStatusEvent onStatus_;
    std::array<ComPtr<TPaintHint>, 3> hints_;
    Geomet::TDPointList points_;
    Geomet::TDPoint cursorPoint_;
    std::unique_ptr<TMeasuresForm> form_;
    TContextPage* contextPage_ = nullptr;
    TMessageQueue* queue_;
    std::unique_ptr<TMessageWindow> hidden_;
};

} // namespace korvo

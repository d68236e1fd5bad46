// The vertex dialog ("Свойства вершины") and the edge dialog ("Свойства
// ребра") through which a user types exact geometry for one element of an
// edited contour, and the two small controls the edge dialog uses. The
// dialogs only compute: callers (the contour description window, the shape
// editor) apply what they answer as undoable changes.
//
// TEdgeShape is the edge dialog's arithmetic apart from its widgets: every
// derived value (tangent angle, centre, radius, length) follows from Start,
// End and a convexity, and a typed radius or tangent is turned back into a
// convexity. Typed texts are evaluated by the arithmetic-only EvalExpression.
#pragma once

#include <QFrame>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTabWidget>

#include <functional>
#include <string>
#include <vector>

#include "baseui/FormUtils.h"
#include "geometry/Geomet.h"

class QKeyEvent;

namespace korvo {

class TProjection;
namespace Topo {
class TTopoVertex;
}

// A key handler of a control: true when the key was used.
using TControlKeyHandler = std::function<bool(QKeyEvent* event)>;

// A radio button that can size itself to its text and hand the arrow keys
// to OnKeyDown instead of Qt's own move between buttons.
class TXRadioButton : public QRadioButton {
    Q_OBJECT
public:
    explicit TXRadioButton(QWidget* parent = nullptr);

    bool AutoSize() const noexcept { return autoSize_; }
    // Switching it on sizes the control at once.
    void SetAutoSize(bool value);
    bool WantArrows() const noexcept { return wantArrows_; }
    void SetWantArrows(bool value) { wantArrows_ = value; }
    // Sets the text, repaints and, with AutoSize, sizes the control.
    void SetCaption(const QString& text);
    // Width: the check mark + the text width + 4; height: the larger of the
    // check mark and the text.
    void AdjustToText();
    TControlKeyHandler OnKeyDown;

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    bool autoSize_ = false;
    bool wantArrows_ = false;
};

// A push button that hands the arrow keys to OnKeyDown when WantArrows.
class TXButton : public QPushButton {
    Q_OBJECT
public:
    explicit TXButton(const QString& text, QWidget* parent = nullptr);
    bool WantArrows() const noexcept { return wantArrows_; }
    void SetWantArrows(bool value) { wantArrows_ = value; }
    TControlKeyHandler OnKeyDown;

protected:
    void keyPressEvent(QKeyEvent* event) override;

private:
    bool wantArrows_ = false;
};

class TVertexPropertiesForm : public TExForm {
    Q_OBJECT
public:
    explicit TVertexPropertiesForm(QWidget* parent = nullptr);

    // X and Y in fixed notation, precision 15, 4 decimals.
    void LoadPoint(const Geomet::TDPoint& point);
    void LoadFromVertex(const Topo::TTopoVertex& vertex);
    // Both texts parsed (a comma or a point as separator); EConvertError when one is no number.
    Geomet::TDPoint ParsedPoint() const;
    // Closes with OK when both texts parse; otherwise shows the conversion error and stays open.
    void OKClick();

    QTabWidget* Pages;
    QWidget* CoordsPage;
    QLabel* XLabel;
    QLabel* YLabel;
    QLineEdit* X;
    QLineEdit* Y;
    QPushButton* OK;
    QPushButton* Cancel;
};

// True on OK, with the typed point in point.
bool EditVertexProperties(Geomet::TDPoint& point);

// What the edge dialog derives from Start, End and a convexity.
struct TEdgeShape {
    Geomet::TDPoint Start;
    Geomet::TDPoint End;
    double Convexity = 0;
    double TangentAngle = 0; // degrees, between the chord and the tangent at the ends
    Geomet::TDPoint Centre;  // (0, 0) for a straight edge
    double Radius = 0;
    double Length = 0; // the chord, or radius x |sweep| for an arc

    void SetConvexity(double k);
    // k = tan(a / 2) for a != 0, else 0.
    void FromTangent(double degrees);
    // The arc of radius r on the side of the chord where Centre lies, turning
    // as Convexity does. False with "Радиус должен быть больше " + c/2 in
    // error (nothing changed) when r is shorter than half the chord c.
    bool FromRadius(double r, std::string& error);
};

// Edit modes of the edge dialog.
constexpr int32_t emNone = 0, emLength = 1, emRadius = 2, emTangent = 3, emMakeLine = 4, emConvexity = 5;

class TEdgePropertiesForm : public TExForm {
    Q_OBJECT
public:
    explicit TEdgePropertiesForm(QWidget* parent = nullptr);

    // Keeps the edge, decides how it lies on the screen through projection
    // (nil: as in the world), fills the fields and sets the mode from the focus.
    void LoadEdge(const Geomet::TDPoint& start, const Geomet::TDPoint& end, double convexity,
                  const TProjection* projection);
    // After OK: the new edge in start, end and convexity; false when nothing is to change.
    bool ApplyResult(Geomet::TDPoint& start, Geomet::TDPoint& end, double& convexity);

    const TEdgeShape& Shape() const noexcept { return shape_; }
    int32_t Mode() const noexcept { return mode_; }
    bool IsVertical() const noexcept { return isVertical_; }
    bool StartIsLeftTop() const noexcept { return startIsLeftTop_; }
    // The mode from the control that got the focus.
    void MakeLineButtonEnter(QWidget* control);
    void UpdateMode(QWidget* focused);
    // Up/Down (and Left/Right on a radio button) walk the controls; true when used.
    bool FormKeyDown(QKeyEvent* event);
    // The controls the arrow keys walk, in order.
    std::vector<QWidget*> FocusableControls() const;
    void ShowError(const std::string& text);
    void HideError();

    QFrame* LengthSectionPanel;
    QLineEdit* LengthEdit;
    QLabel* LengthChangeLabel;
    TXRadioButton* LengthToLeftTopRadioButton;
    TXRadioButton* LengthToRightBottomRadioButton;
    QFrame* TangentAngleSectionPanel;
    QLabel* TangentAngleLabel;
    QLineEdit* TangentAngleEdit;
    QFrame* RadiusSectionPanel;
    QLabel* RadiusLabel;
    QLineEdit* RadiusEdit;
    QFrame* InfoSectionPanel;
    QLineEdit* CenterXEdit;
    QLineEdit* CenterYEdit;
    QLineEdit* ConvexityEdit;
    QLabel* LengthIndicatorLabel;
    QLabel* TangentAngleIndicatorLabel;
    QLabel* RadiusIndicatorLabel;
    QLabel* ErrorLabel;
    TXButton* OkButton;
    TXButton* MakeLineButton;
    TXButton* CancelButton;

    // Keeps the mode from here on: focus moving while the dialog closes changes nothing.
    void done(int result) override;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void showEvent(QShowEvent* event) override;

private:
    void SetConvexity(double k);
    void Recalc(int32_t mode, QWidget* typed);
    void EditChanged(QLineEdit* edit);
    void MakeLineButtonClick();
    // Every field but typed written from the shape.
    void WriteFields(QWidget* typed);
    void ActivateSection(QFrame* section, QLabel* indicator);

    TEdgeShape shape_;
    int32_t mode_ = emNone;
    bool isVertical_ = false;
    bool startIsLeftTop_ = true;
    int32_t lock_ = 0;
    bool closed_ = false;
    QFrame* activeSection_ = nullptr;
};

// True when the edge is to change; start, end and convexity then hold the new edge.
bool EditEdgeProperties(Geomet::TDPoint& start, Geomet::TDPoint& end, double& convexity,
                        const TProjection* projection);

} // namespace korvo

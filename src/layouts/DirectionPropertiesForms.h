// "Направление осей": how the coordinate axes of a map window lie on the
// screen — the angle between the horizontal and the X axis, in degrees, and
// whether the Y axis is flipped against the X axis. With a navigator of the
// window the dialog applies the setting before it closes ("Применить" and
// OK), and "Отмена" puts back and applies the values it started with. A
// small picture shows the two axes as they will look.
// Main thread only.
#pragma once

#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QPushButton>

#include "baseui/FormUtils.h"

class QPainter;

namespace korvo {

class TMatrixProjectionNavigator;

// What the dialog needs of a map window's navigator.
class TAxisDirectionNavigator {
public:
    virtual ~TAxisDirectionNavigator() = default;
    virtual double XAngle() const = 0; // radians
    virtual bool YMirror() const = 0;
    // Each moves the window to the same centre and scale.
    virtual void SetXAngle(double angle) = 0;
    virtual void SetYMirror(bool value) = 0;
};

// The navigator of a matrix projection (not owned) as the dialog sees it.
class TMatrixNavigatorAxes : public TAxisDirectionNavigator {
public:
    explicit TMatrixNavigatorAxes(TMatrixProjectionNavigator& navigator) : navigator_(navigator) {}
    double XAngle() const override;
    bool YMirror() const override;
    void SetXAngle(double angle) override;
    void SetYMirror(bool value) override;

private:
    TMatrixProjectionNavigator& navigator_;
};

class TDirectionPropertiesForm : public TExForm {
    Q_OBJECT
public:
    explicit TDirectionPropertiesForm(QWidget* parent = nullptr);

    // navigator may be nil (not owned; it must outlive the dialog); xAngle in radians.
    void Init(TAxisDirectionNavigator* navigator, bool yMirror, double xAngle);
    double CurrentXAngle() const noexcept { return currentAngle_; }
    bool CurrentYMirror() const noexcept { return currentMirror_; }

    // Handlers.
    void XAngleChange();
    void YMirrorClick();
    void ApplyButtonClick();
    void OkBtnClick();
    // Also the Escape key and the window's close button.
    void CancelBtnClick();
    void reject() override { CancelBtnClick(); }
    // Draws the two axes on the picture.
    void PaintBoxPaint(QPainter& painter) const;

    QLabel* AngleLabel;
    QComboBox* XAngle;
    QCheckBox* YMirror;
    QWidget* PaintBox;
    QPushButton* OkBtn;
    QPushButton* CancelBtn;
    QPushButton* ApplyButton;

private:
    // "Применить" enabled while the navigator differs; the picture repainted.
    void RefreshView();
    void Apply();

    TAxisDirectionNavigator* navigator_ = nullptr;
    double initialAngle_ = 0;
    bool initialMirror_ = false;
    double currentAngle_ = 0;
    bool currentMirror_ = false;
};

} // namespace korvo

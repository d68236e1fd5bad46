// The axis direction dialog (see the header).
#include "layouts/DirectionPropertiesForms.h"

#include <QFrame>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QPainter>
#include <QVBoxLayout>

#include <functional>
#include <numbers>

#include "base/ZeSysUtils.h"
#include "editing/ZeEditors.h"
#include "geometry/GeometTexts.h"
#include "platform/SysUtils.h"
#include "render/Projections.h"

namespace korvo {

// Lets the user set the direction of two coordinate axes, with a live picture, and passes the
// result to a navigator. Init supplies the starting values, which are kept apart from the current
// ones so that cancelling can restore them. Edits to the controls update the current values and go
// through RefreshView, which repaints the picture and compares with the navigator; Apply then
// writes the values out. Angles are held in radians and turned into degrees just for the text box.
// The matrix adapter forwards each call to its navigator and keeps no state of its own.
double TMatrixNavigatorAxes::XAngle() const {
    return navigator_.XAngle();
}

bool TMatrixNavigatorAxes::YMirror() const {
    return navigator_.YMirror();
}

void TMatrixNavigatorAxes::SetXAngle(double angle) {
    navigator_.SetXAngle(angle);
}

void TMatrixNavigatorAxes::SetYMirror(bool value) {
    navigator_.SetYMirror(value);
}

namespace {

constexpr int kAxesPictureSize = 65;

// A widget painted by a handler.
class TAxesPaintBox : public QWidget {
public:
    TAxesPaintBox(QWidget* parent, std::function<void(QPainter&)> paint) : QWidget(parent), paint_(std::move(paint)) {}

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        paint_(painter);
    }

private:
    std::function<void(QPainter&)> paint_;
};

// The line from a to b, both in the axis's own frame of projection.
void DrawAxisLine(QPainter& painter, const TMatrixProjection& projection, double ax, double ay, double bx,
                  double by) {
    // The end points are projected, not the painter, so the pen keeps its width and the
    // projection's flips and turns affect the geometry alone.
    const Geomet::TDPoint a = projection.Forward({ax, ay});
    const Geomet::TDPoint b = projection.Forward({bx, by});
    painter.drawLine(QPointF(a.X, a.Y), QPointF(b.X, b.Y));
}

// One axis: a shaft from -L/5 to L, two head strokes of L/5 back from the
// tip and the axis letter beside it.
void DrawAxisArrow(QPainter& painter, double baseAngle, double xAngle, bool yMirror, double half, char letter) {
    // The order of the steps matters. The mirror sits between the two rotations, so it acts on the
    // axes before xAngle turns them both. The later flip is needed because y grows downwards on a
    // widget, and the shift to the centre comes last so that the turns happen about the origin.
    const ComPtr<TMatrixProjection> projection(new TMatrixProjection);
    projection->Reset();
    projection->Rotate(baseAngle);
    if (yMirror) projection->Flip(false, true);
    projection->Rotate(xAngle);
    projection->Flip(false, true);
    projection->Translate(half, half);
    // For the 65 pixel picture half is 32.5, so the length is 31.5 and the head 6.3: the shaft
    // runs from -6.3 to 31.5 and its tip stays a pixel short of the edge.
    const double length = half - 1, head = length / 5;
    DrawAxisLine(painter, *projection, -head, 0, length, 0);
    // The two strokes leave the tip at about 30 degrees to the shaft, one on each side.
    DrawAxisLine(painter, *projection, length, 0, length - head * 0.87, head / 2);
    DrawAxisLine(painter, *projection, length, 0, length - head * 0.87, -head / 2);
    // The letter's box ends level with the tip and lies clear of the head: with a head of 6.3 its
    // side is 5.04, x starts at 26.46 and y runs from -8.82 to -3.78. Being drawn through the same
    // projection, the letter turns with its axis.
    const double size = head * 0.8, x = length - size, y = -head * 0.6 - size;
    if (letter == 'X') {
        DrawAxisLine(painter, *projection, x, y, x + size, y + size);
        DrawAxisLine(painter, *projection, x, y + size, x + size, y);
    } else {
        DrawAxisLine(painter, *projection, x, y + size, x + size / 2, y + size / 2);
        DrawAxisLine(painter, *projection, x + size, y + size, x + size / 2, y + size / 2);
        DrawAxisLine(painter, *projection, x + size / 2, y + size / 2, x + size / 2, y);
    }
}

} // namespace

TDirectionPropertiesForm::TDirectionPropertiesForm(QWidget* parent) : TExForm(parent) {
    setWindowTitle(QString::fromUtf8("Направление осей"));
    AngleLabel = new QLabel(QString::fromUtf8("Укажите угол между горизонталью и осью X в градусах:"), this);
    XAngle = new QComboBox(this);
    XAngle->setObjectName("XAngle");
    XAngle->setEditable(true);
    // A typed angle is used as it stands and is not added to the list of ready choices.
    XAngle->setInsertPolicy(QComboBox::NoInsert);
    XAngle->addItems({"0", "90", "180", "270"});
    XAngle->setEditText("0");
    YMirror = new QCheckBox(QString::fromUtf8("Ось Y перевернута относительно оси X"), this);
    YMirror->setObjectName("YMirror");
    auto* bevel = new QFrame(this);
    bevel->setFrameStyle(QFrame::Panel | QFrame::Sunken);
    PaintBox = new TAxesPaintBox(bevel, [this](QPainter& painter) { PaintBoxPaint(painter); });
    PaintBox->setObjectName("PaintBox");
    PaintBox->setFixedSize(kAxesPictureSize, kAxesPictureSize);
    auto* bevelLayout = new QHBoxLayout(bevel);
    bevelLayout->setContentsMargins(2, 2, 2, 2);
    bevelLayout->addWidget(PaintBox);
    OkBtn = NewNamedButton(this, "OkBtn", "ОК");
    OkBtn->setDefault(true);
    CancelBtn = NewNamedButton(this, "CancelBtn", "Отмена");
    ApplyButton = NewNamedButton(this, "ApplyButton", "Применить");

    auto* settings = new QVBoxLayout;
    settings->addWidget(AngleLabel);
    settings->addWidget(XAngle);
    settings->addWidget(YMirror);
    settings->addStretch();
    auto* top = new QHBoxLayout;
    top->addLayout(settings, 1);
    top->addWidget(bevel, 0, Qt::AlignTop);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    for (QPushButton* button : {OkBtn, CancelBtn, ApplyButton})
        buttons->addWidget(button);
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(top);
    layout->addLayout(buttons);

    // editTextChanged covers both typing and picking an item. It is connected after the initial
    // text is set, so the handlers do not run during construction.
    connect(XAngle, &QComboBox::editTextChanged, this, [this] { XAngleChange(); });
    connect(YMirror, &QCheckBox::clicked, this, [this] { YMirrorClick(); });
    connect(ApplyButton, &QPushButton::clicked, this, [this] { ApplyButtonClick(); });
    connect(OkBtn, &QPushButton::clicked, this, [this] { OkBtnClick(); });
    connect(CancelBtn, &QPushButton::clicked, this, [this] { CancelBtnClick(); });
}

void TDirectionPropertiesForm::Init(TAxisDirectionNavigator* navigator, bool yMirror, double xAngle) {
    navigator_ = navigator;
    // Without a navigator there is nothing to apply to: OK then just closes the dialog, and the
    // caller reads CurrentXAngle and CurrentYMirror.
    ApplyButton->setVisible(navigator != nullptr);
    initialAngle_ = currentAngle_ = xAngle;
    initialMirror_ = currentMirror_ = yMirror;
    XAngle->setEditText(QString::fromStdString(
        FloatToStrF(xAngle * Geomet::kDegreesPerRadian, TFloatFormat::ffGeneral, 8, 0, UserFormatSettings())));
    YMirror->setChecked(yMirror);
    // setChecked does not emit clicked, and setting the same text again emits nothing, so the
    // refresh cannot be left to the handlers.
    RefreshView();
}

// Text that is no number, an empty one included, disables OK and leaves the last readable angle in
// the picture. Typing 90 gives about 1.5708.
void TDirectionPropertiesForm::XAngleChange() {
    double degrees = 0;
    const bool isNumber = TryStrToFloatInvariant(Trim(XAngle->currentText().toStdString()), degrees);
    OkBtn->setEnabled(isNumber);
    if (!isNumber) return;
    currentAngle_ = degrees / Geomet::kDegreesPerRadian;
    RefreshView();
}

void TDirectionPropertiesForm::YMirrorClick() {
    currentMirror_ = YMirror->isChecked();
    RefreshView();
}

void TDirectionPropertiesForm::RefreshView() {
    // The comparison is exact, so the button goes grey once the navigator reports the very values
    // held here.
    if (navigator_)
        ApplyButton->setEnabled(navigator_->XAngle() != currentAngle_ || navigator_->YMirror() != currentMirror_);
    PaintBox->update();
}

void TDirectionPropertiesForm::Apply() {
    if (!navigator_) return;
    navigator_->SetXAngle(currentAngle_);
    navigator_->SetYMirror(currentMirror_);
}

void TDirectionPropertiesForm::ApplyButtonClick() {
    Apply();
    // The dialog stays open, so the button's state has to be compared anew with the navigator just
    // changed.
    RefreshView();
}

void TDirectionPropertiesForm::OkBtnClick() {
    Apply();
    SetModalResult(mrOk);
}

// Earlier uses of the apply button have already moved the navigator, so the starting values are
// written to it again, not merely dropped.
void TDirectionPropertiesForm::CancelBtnClick() {
    currentAngle_ = initialAngle_;
    currentMirror_ = initialMirror_;
    Apply();
    // The base version is named because this class's reject() calls this method; a plain reject()
    // would recurse without end.
    TExForm::reject();
}

void TDirectionPropertiesForm::PaintBoxPaint(QPainter& painter) const {
    // Qt does not support exceptions leaving an event handler, and this runs inside a paint event.
    try {
        painter.setPen(QPen(Qt::black, 1));
        painter.setCompositionMode(QPainter::CompositionMode_SourceOver);
        const double half = PaintBox->width() / 2.0;
        DrawAxisArrow(painter, 0, currentAngle_, currentMirror_, half, 'X');
        DrawAxisArrow(painter, std::numbers::pi / 2, currentAngle_, currentMirror_, half, 'Y');
    } catch (const std::exception&) {
        // A picture that cannot be drawn stays as far as it got.
    }
}

} // namespace korvo

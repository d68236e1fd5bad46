// The vertex and edge dialogs and their small controls (see VertexEdgeForms.h).
#include "editing/VertexEdgeForms.h"

#include <QEvent>
#include <QFontMetrics>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QStyle>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>
#include <numbers>

#include "base/UserNumbers.h"
#include "base/ZeSysUtils.h"
#include "editing/ContourInfos.h"
#include "editing/Topo.h"
#include "geometry/Geometry.h"
#include "render/Projections.h"

namespace korvo {

using Geomet::TDPoint;

namespace {

// The captions are Cyrillic literals, so they are decoded explicitly as UTF-8.
QString VertexEdgeQ(const char* text) {
    return QString::fromUtf8(text);
}

QString FixedText(double value) {
    return QString::fromStdString(FormatFixed4(value));
}

// Multiplying by it turns radians into degrees, dividing turns degrees into radians.
constexpr double kDegreesPerRadianEdge = 180 / std::numbers::pi;

// The indicator characters of the active and the inactive sections.
const char* const kSectionActiveMark = "8";
const char* const kSectionIdleMark = "h";

} // namespace

// ---- Controls ----------------------------------------------------------------------

TXRadioButton::TXRadioButton(QWidget* parent) : QRadioButton(parent) {}

// Switching it off doesn't release the fixed size set by the last AdjustToText.
void TXRadioButton::SetAutoSize(bool value) {
    autoSize_ = value;
    if (autoSize_) AdjustToText();
}

void TXRadioButton::SetCaption(const QString& text) {
    setText(text);
    update();
    if (autoSize_) AdjustToText();
}

void TXRadioButton::AdjustToText() {
    const QFontMetrics metrics(font());
    const int checkWidth = style()->pixelMetric(QStyle::PM_ExclusiveIndicatorWidth, nullptr, this);
    const int checkHeight = style()->pixelMetric(QStyle::PM_ExclusiveIndicatorHeight, nullptr, this);
    // The mnemonic mark takes no width on screen, so "&Left" is measured as "Left".
    const QString shown = QString(text()).remove(QLatin1Char('&'));
    setFixedSize(checkWidth + metrics.horizontalAdvance(shown) + 4, std::max(checkHeight, metrics.height()));
}

// With WantArrows on, OnKeyDown is offered each key pressed, not just arrows, and must return
// false for those it doesn't use. Those go on to Qt's own handling.
void TXRadioButton::keyPressEvent(QKeyEvent* event) {
    if (wantArrows_ && OnKeyDown && OnKeyDown(event)) {
        event->accept();
        return;
    }
    QRadioButton::keyPressEvent(event);
}

// The text is measured again after a font change, because the fixed size set earlier would
// otherwise still fit the old font.
void TXRadioButton::changeEvent(QEvent* event) {
    QRadioButton::changeEvent(event);
    if (event->type() == QEvent::FontChange && autoSize_) AdjustToText();
}

TXButton::TXButton(const QString& text, QWidget* parent) : QPushButton(text, parent) {}

// Works as in TXRadioButton: the handler comes first, and Qt sees the key only when the handler is
// missing, switched off or returns false.
void TXButton::keyPressEvent(QKeyEvent* event) {
    if (wantArrows_ && OnKeyDown && OnKeyDown(event)) {
        event->accept();
        return;
    }
    QPushButton::keyPressEvent(event);
}

// ---- Vertex dialog -------------------------------------------------------------------

TVertexPropertiesForm::TVertexPropertiesForm(QWidget* parent) : TExForm(parent) {
    setObjectName("VertexPropertiesForm");
    setWindowTitle(VertexEdgeQ("Свойства вершины"));
    Pages = new QTabWidget(this);
    Pages->setObjectName("Pages");
    CoordsPage = new QWidget;
    CoordsPage->setObjectName("CoordsPage");
    Pages->addTab(CoordsPage, VertexEdgeQ("Координаты"));
    XLabel = new QLabel(VertexEdgeQ("&X:"), CoordsPage);
    YLabel = new QLabel(VertexEdgeQ("&Y:"), CoordsPage);
    X = new QLineEdit("0", CoordsPage);
    X->setObjectName("X");
    Y = new QLineEdit("0", CoordsPage);
    Y->setObjectName("Y");
    XLabel->setBuddy(X);
    YLabel->setBuddy(Y);
    auto* grid = new QGridLayout(CoordsPage);
    grid->addWidget(XLabel, 0, 0);
    grid->addWidget(X, 0, 1);
    grid->addWidget(YLabel, 1, 0);
    grid->addWidget(Y, 1, 1);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(Pages);
    OK = NewNamedButton(this, "OK", "ОК");
    Cancel = NewNamedButton(this, "Cancel", "Отмена");
    layout->addLayout(NewButtonRow({OK, Cancel}));
    // OK goes through OKClick rather than setting the result directly, so that unreadable text
    // keeps the dialog open.
    connect(OK, &QPushButton::clicked, this, [this] { OKClick(); });
    connect(Cancel, &QPushButton::clicked, this, [this] { SetModalResult(mrCancel); });
}

void TVertexPropertiesForm::LoadPoint(const TDPoint& point) {
    X->setText(FixedText(point.X));
    Y->setText(FixedText(point.Y));
}

void TVertexPropertiesForm::LoadFromVertex(const Topo::TTopoVertex& vertex) {
    LoadPoint(vertex.Point());
}

TDPoint TVertexPropertiesForm::ParsedPoint() const {
    return {UserTextToFloat(X->text().toStdString()), UserTextToFloat(Y->text().toStdString())};
}

// The parsed point is thrown away here. Parsing serves as the check, and EditVertexProperties
// parses the same texts again after the dialog closes.
void TVertexPropertiesForm::OKClick() {
    try {
        (void)ParsedPoint();
    } catch (const std::exception& e) {
        ShowFormError(e);
        return;
    }
    SetModalResult(mrOk);
}

// The answer is read back from the texts, so a coordinate left untouched returns with the four
// decimals shown. On any result but OK, point keeps its value.
bool EditVertexProperties(TDPoint& point) {
    TVertexPropertiesForm form;
    form.LoadPoint(point);
    if (form.ShowModal() != mrOk) return false;
    point = form.ParsedPoint();
    return true;
}

// ---- Edge arithmetic -----------------------------------------------------------------

void TEdgeShape::SetConvexity(double k) {
    // The stored convexity is the source for all the values below, so they are recomputed
    // together. For Start (0, 0), End (10, 0) and k = 1 the edge is a half circle: tangent angle
    // 90, radius 5, length about 15.708.
    Convexity = k;
    TDPoint centre;
    double sweep = 0;
    if (Geomet::CalcArcCenter(Start, End, k, centre, sweep)) {
        Centre = centre;
        Radius = Start.DistanceTo(centre);
    } else {
        Centre = {0, 0};
        Radius = 0;
        // A zero sweep marks the edge as straight for the Length line below, whatever the failed
        // call left in it.
        sweep = 0;
    }
    // The angle between chord and tangent is half the arc's sweep, so k is the tangent of a
    // quarter of the sweep. The sign of k carries over to the angle.
    TangentAngle = k == 0 ? 0 : 2 * std::atan(k) * kDegreesPerRadianEdge;
    Geomet::TDArcInfo info;
    Geometry::InitArcInfo(info, Geomet::DArc(Start, End, k), Centre, sweep, Radius);
    Length = sweep == 0 ? Start.DistanceTo(End) : Geometry::EdgeLength(info);
}

void TEdgeShape::FromTangent(double degrees) {
    // Reverses the TangentAngle formula: 90 degrees gives tan(45 degrees) = 1. SetConvexity then
    // derives the angle again from k.
    SetConvexity(degrees != 0 ? std::tan(degrees / 2 / kDegreesPerRadianEdge) : 0);
}

bool TEdgeShape::FromRadius(double r, std::string& error) {
    const double c = Start.DistanceTo(End);
    // Half the chord, the radius and the centre's distance from the chord form a right triangle.
    // With c = 8 and r = 5, d = 25 - 16 = 9, so the centre lies 3 from the chord's midpoint.
    const double d = r * r - (c / 2) * (c / 2);
    // The zero chord is refused here because u below divides by c. A radius of exactly c / 2 gives
    // d = 0 and passes, with the centre on the chord.
    if (d < 0 || c == 0) {
        error = "Радиус должен быть больше " + FormatFixed4(c / 2);
        return false;
    }
    const double h = std::sqrt(d);
    // The chord's frame: origin Start, unit vectors u along the chord and v to its left.
    const TDPoint u{(End.X - Start.X) / c, (End.Y - Start.Y) / c};
    const TDPoint v{-u.Y, u.X};
    // The signed distance of the old centre from the chord line: its sign decides which of the two
    // possible centres is taken, and zero counts as the left side.
    const double side = (Centre.X - Start.X) * v.X + (Centre.Y - Start.Y) * v.Y;
    const double localY = side >= 0 ? h : -h;
    const TDPoint centre{Start.X + u.X * c / 2 + v.X * localY, Start.Y + u.Y * c / 2 + v.Y * localY};
    // Two arcs around the same centre join Start to End, one in each direction. For c = 8 and r =
    // 5 their convexities have sizes 0.5 and 2 with opposite signs, and the one with the sign of
    // the old Convexity is kept, so the edge doesn't reverse its turn.
    const double k0 = Geomet::ConvexityFromCenter(Start, centre, End, false);
    const double k1 = Geomet::ConvexityFromCenter(Start, centre, End, true);
    SetConvexity((k0 >= 0) == (Convexity >= 0) ? k0 : k1);
    return true;
}

// ---- Edge dialog ---------------------------------------------------------------------

namespace {

QFrame* NewEdgeSection(QWidget* parent, const char* name) {
    auto* frame = new QFrame(parent);
    frame->setObjectName(name);
    frame->setFrameShape(QFrame::StyledPanel);
    return frame;
}

QLineEdit* NewEdgeEdit(QWidget* parent, const char* name, bool readOnly = false) {
    auto* edit = new QLineEdit(parent);
    edit->setObjectName(name);
    edit->setReadOnly(readOnly);
    return edit;
}

QLabel* NewIndicator(QWidget* parent, const char* name) {
    auto* label = new QLabel(kSectionIdleMark, parent);
    label->setObjectName(name);
    return label;
}

// A section of one value: indicator, caption and edit in a row; objects
// named "<name>SectionPanel", "<name>IndicatorLabel" and "<name>Edit".
void NewEdgeValueSection(QWidget* parent, const std::string& name, const char* caption, QFrame*& section,
                         QLabel*& indicator, QLabel*& label, QLineEdit*& edit) {
    // The section, indicator, label and edit are handed back through the reference parameters,
    // which the constructor binds to the form's own fields.
    section = NewEdgeSection(parent, (name + "SectionPanel").c_str());
    indicator = NewIndicator(section, (name + "IndicatorLabel").c_str());
    label = new QLabel(VertexEdgeQ(caption), section);
    edit = NewEdgeEdit(section, (name + "Edit").c_str());
    label->setBuddy(edit);
    auto* row = new QHBoxLayout(section);
    row->addWidget(indicator);
    row->addWidget(label);
    row->addWidget(edit, 1);
}

bool IsArrowKeyEvent(const QKeyEvent* event) {
    const int key = event->key();
    return key == Qt::Key_Up || key == Qt::Key_Down || key == Qt::Key_Left || key == Qt::Key_Right;
}

} // namespace

TEdgePropertiesForm::TEdgePropertiesForm(QWidget* parent) : TExForm(parent) {
    setObjectName("EdgePropertiesForm");
    setWindowTitle(VertexEdgeQ("Свойства ребра"));
    auto* layout = new QVBoxLayout(this);

    LengthSectionPanel = NewEdgeSection(this, "LengthSectionPanel");
    LengthIndicatorLabel = NewIndicator(LengthSectionPanel, "LengthIndicatorLabel");
    auto* lengthLabel = new QLabel(VertexEdgeQ("Длина:"), LengthSectionPanel);
    LengthEdit = NewEdgeEdit(LengthSectionPanel, "LengthEdit");
    lengthLabel->setBuddy(LengthEdit);
    LengthChangeLabel = new QLabel(VertexEdgeQ("Изменять:"), LengthSectionPanel);
    LengthToLeftTopRadioButton = new TXRadioButton(LengthSectionPanel);
    LengthToLeftTopRadioButton->setObjectName("LengthToLeftTopRadioButton");
    LengthToRightBottomRadioButton = new TXRadioButton(LengthSectionPanel);
    LengthToRightBottomRadioButton->setObjectName("LengthToRightBottomRadioButton");
    auto* lengthGrid = new QGridLayout(LengthSectionPanel);
    lengthGrid->addWidget(LengthIndicatorLabel, 0, 0);
    lengthGrid->addWidget(lengthLabel, 0, 1);
    // The edit spans two columns so that the two radio buttons fit side by side beneath it.
    lengthGrid->addWidget(LengthEdit, 0, 2, 1, 2);
    lengthGrid->addWidget(LengthChangeLabel, 1, 1);
    lengthGrid->addWidget(LengthToLeftTopRadioButton, 1, 2);
    lengthGrid->addWidget(LengthToRightBottomRadioButton, 1, 3);
    layout->addWidget(LengthSectionPanel);

    NewEdgeValueSection(this, "TangentAngle", "Касательная:", TangentAngleSectionPanel,
                        TangentAngleIndicatorLabel, TangentAngleLabel, TangentAngleEdit);
    layout->addWidget(TangentAngleSectionPanel);
    NewEdgeValueSection(this, "Radius", "Радиус:", RadiusSectionPanel, RadiusIndicatorLabel, RadiusLabel,
                        RadiusEdit);
    layout->addWidget(RadiusSectionPanel);

    InfoSectionPanel = NewEdgeSection(this, "InfoSectionPanel");
    CenterXEdit = NewEdgeEdit(InfoSectionPanel, "CenterXEdit", true);
    CenterYEdit = NewEdgeEdit(InfoSectionPanel, "CenterYEdit", true);
    // The centre and convexity are results to look at, so these edits are read-only and have no
    // change handler.
    ConvexityEdit = NewEdgeEdit(InfoSectionPanel, "ConvexityEdit", true);
    auto* infoGrid = new QGridLayout(InfoSectionPanel);
    const std::pair<const char*, QLineEdit*> infoRows[] = {
        {"Центр &X:", CenterXEdit}, {"Центр &Y:", CenterYEdit}, {"Кривизна:", ConvexityEdit}};
    int infoRow = 0;
    for (const auto& [caption, edit] : infoRows) {
        auto* label = new QLabel(VertexEdgeQ(caption), InfoSectionPanel);
        label->setBuddy(edit);
        infoGrid->addWidget(label, infoRow, 0);
        infoGrid->addWidget(edit, infoRow++, 1);
    }
    layout->addWidget(InfoSectionPanel);

    OkButton = new TXButton(VertexEdgeQ("ОК"), this);
    OkButton->setObjectName("OkButton");
    OkButton->setDefault(true);
    MakeLineButton = new TXButton(VertexEdgeQ("Преобразовать в прямую"), this);
    MakeLineButton->setObjectName("MakeLineButton");
    CancelButton = new TXButton(VertexEdgeQ("Отмена"), this);
    CancelButton->setObjectName("CancelButton");
    layout->addLayout(NewButtonRow({OkButton, MakeLineButton, CancelButton}));

    // Placed by ShowError under the focused control, outside the layouts.
    ErrorLabel = new QLabel(VertexEdgeQ("Ошибка"), this);
    ErrorLabel->setObjectName("ErrorLabel");
    ErrorLabel->setFocusPolicy(Qt::NoFocus);
    ErrorLabel->setAutoFillBackground(true);
    ErrorLabel->setStyleSheet("QLabel { color: red; background: #ffffe1; }");
    ErrorLabel->hide();

    // The form watches these controls itself: a focus change selects the edit mode, and arrow keys
    // are taken before the control acts on them. A new focusable control needs adding here to take
    // part in both.
    for (QWidget* control : std::initializer_list<QWidget*>{
             LengthEdit, LengthToLeftTopRadioButton, LengthToRightBottomRadioButton, TangentAngleEdit,
             RadiusEdit, CenterXEdit, CenterYEdit, ConvexityEdit, MakeLineButton, OkButton, CancelButton})
        control->installEventFilter(this);
    // Radio buttons get their arrow keys through OnKeyDown, since eventFilter passes over them.
    // Without this, Qt's own arrow handling would move the check mark between the two.
    for (TXRadioButton* radio : {LengthToLeftTopRadioButton, LengthToRightBottomRadioButton}) {
        radio->SetWantArrows(true);
        radio->OnKeyDown = [this](QKeyEvent* event) { return FormKeyDown(event); };
    }
    // Both buttons share one parent, so Qt's automatic exclusivity clears the other when one is
    // checked.
    LengthToRightBottomRadioButton->setChecked(true);
    LengthToLeftTopRadioButton->SetCaption(VertexEdgeQ("Слева"));
    LengthToRightBottomRadioButton->SetCaption(VertexEdgeQ("Справа"));

    // textChanged also fires when the program sets the text, which is why EditChanged tests lock_.
    // LengthEdit has no such handler: its text isn't evaluated until ApplyResult.
    connect(TangentAngleEdit, &QLineEdit::textChanged, this, [this] { EditChanged(TangentAngleEdit); });
    connect(RadiusEdit, &QLineEdit::textChanged, this, [this] { EditChanged(RadiusEdit); });
    connect(OkButton, &QPushButton::clicked, this, [this] { SetModalResult(mrOk); });
    connect(MakeLineButton, &QPushButton::clicked, this, [this] { MakeLineButtonClick(); });
    connect(CancelButton, &QPushButton::clicked, this, [this] { SetModalResult(mrCancel); });
    // Stays hidden until UpdateMode finds the focus on a control with something to apply.
    OkButton->hide();
}

void TEdgePropertiesForm::LoadEdge(const TDPoint& start, const TDPoint& end, double convexity,
                                   const TProjection* projection) {
    shape_.Start = start;
    shape_.End = end;
    shape_.Convexity = convexity;
    const TDPoint a = projection ? projection->Forward(start) : start;
    const TDPoint b = projection ? projection->Forward(end) : end;
    // The larger projected extent decides, and a tie counts as horizontal. From (0, 0) to (3, 4)
    // the edge is vertical.
    isVertical_ = std::abs(b.Y - a.Y) > std::abs(b.X - a.X);
    // A larger Y counts as higher. For the edge from (0, 0) to (3, 4) the start is therefore the
    // lower end, and the flag is false.
    startIsLeftTop_ = isVertical_ ? a.Y > b.Y : a.X < b.X;
    LengthToLeftTopRadioButton->SetCaption(VertexEdgeQ(isVertical_ ? "Сверху" : "Слева"));
    LengthToRightBottomRadioButton->SetCaption(VertexEdgeQ(isVertical_ ? "Снизу" : "Справа"));
    LengthToRightBottomRadioButton->setChecked(true);
    ++lock_;
    ConvexityEdit->setText(FixedText(convexity));
    --lock_;
    // Derives the rest of the shape and writes the fields, which must happen before UpdateMode
    // recalculates from the stored radius or angle.
    SetConvexity(convexity);
    UpdateMode(focusWidget());
}

void TEdgePropertiesForm::SetConvexity(double k) {
    shape_.SetConvexity(k);
    WriteFields(nullptr);
}

// The field being typed in is left alone, as rewriting it would replace the user's unfinished text
// and move the cursor. A nil typed writes them all.
void TEdgePropertiesForm::WriteFields(QWidget* typed) {
    // Keeps the setText calls below from coming back through EditChanged. It is a counter rather
    // than a flag because Recalc already holds it when it calls here.
    ++lock_;
    const std::pair<QLineEdit*, double> fields[] = {
        {LengthEdit, shape_.Length},    {TangentAngleEdit, shape_.TangentAngle},
        {RadiusEdit, shape_.Radius},    {ConvexityEdit, shape_.Convexity},
        {CenterXEdit, shape_.Centre.X}, {CenterYEdit, shape_.Centre.Y}};
    for (const auto& [edit, value] : fields)
        if (edit != typed) edit->setText(FixedText(value));
    --lock_;
    // The fields now agree with the shape, so an earlier message no longer applies and OkButton is
    // enabled again.
    HideError();
}

// Takes its input from the shape's own field for the mode, which EditChanged has just filled, and
// turns it into a convexity. Length and line modes change nothing here, as ApplyResult handles
// them.
void TEdgePropertiesForm::Recalc(int32_t mode, QWidget* typed) {
    ++lock_;
    try {
        std::string error;
        switch (mode) {
        case emRadius:
            // When the radius is too short the other fields keep their last values and the message
            // stays up, with OkButton disabled.
            if (shape_.FromRadius(shape_.Radius, error))
                WriteFields(typed);
            else
                ShowError(error);
            break;
        case emTangent:
            shape_.FromTangent(shape_.TangentAngle);
            WriteFields(typed);
            break;
        case emConvexity:
            shape_.SetConvexity(shape_.Convexity);
            WriteFields(typed);
            break;
        default:
            break;
        }
    } catch (...) {
        // The lock must be released before the exception leaves, or EditChanged would ignore
        // typing from then on.
        --lock_;
        throw;
    }
    --lock_;
}

void TEdgePropertiesForm::EditChanged(QLineEdit* edit) {
    if (lock_ > 0) return;
    double value = 0;
    std::string error;
    // Text that doesn't evaluate, such as a half-typed expression, leaves the shape as it was and
    // disables OkButton through ShowError.
    if (!EvalExpression(edit->text().toStdString(), value, &error)) {
        ShowError(error);
        return;
    }
    if (edit == TangentAngleEdit)
        shape_.TangentAngle = value;
    else
        shape_.Radius = value;
    // The value goes to the field chosen by edit, but mode_ chooses the calculation. The two agree
    // because focusing an edit sets its mode before the user can type in it.
    Recalc(mode_, edit);
}

// Reached through eventFilter from the watched controls other than OkButton and CancelButton, not
// just from MakeLineButton.
void TEdgePropertiesForm::MakeLineButtonEnter(QWidget* control) {
    UpdateMode(control);
}

// Nil for both arguments deactivates everything: the previous section gets the form's palette back
// and the three indicators show the idle mark.
void TEdgePropertiesForm::ActivateSection(QFrame* section, QLabel* indicator) {
    if (activeSection_ && activeSection_ != section) {
        activeSection_->setAutoFillBackground(false);
        activeSection_->setPalette(palette());
    }
    activeSection_ = section;
    if (section) {
        QPalette silver = section->palette();
        silver.setColor(QPalette::Window, QColor(0xC0, 0xC0, 0xC0));
        section->setPalette(silver);
        section->setAutoFillBackground(true);
    }
    for (QLabel* label : {LengthIndicatorLabel, TangentAngleIndicatorLabel, RadiusIndicatorLabel})
        label->setText(label == indicator ? kSectionActiveMark : kSectionIdleMark);
}

void TEdgePropertiesForm::UpdateMode(QWidget* focused) {
    // As the dialog closes Qt may move the focus, and a mode change then would lose what
    // ApplyResult is to apply.
    if (closed_) return;
    const char* caption = nullptr;
    if (focused == LengthEdit || focused == LengthToLeftTopRadioButton ||
        focused == LengthToRightBottomRadioButton) {
        mode_ = emLength;
        caption = "Изменить длину";
        ActivateSection(LengthSectionPanel, LengthIndicatorLabel);
    } else if (focused == TangentAngleEdit) {
        mode_ = emTangent;
        caption = "Изменить касательную";
        ActivateSection(TangentAngleSectionPanel, TangentAngleIndicatorLabel);
    } else if (focused == RadiusEdit) {
        mode_ = emRadius;
        caption = "Изменить радиус";
        ActivateSection(RadiusSectionPanel, RadiusIndicatorLabel);
    } else {
        // Any other control, such as MakeLineButton or a read-only edit, has no value to apply, so
        // OkButton is hidden and ApplyResult would answer false.
        mode_ = emNone;
        ActivateSection(nullptr, nullptr);
    }
    if (caption) OkButton->setText(VertexEdgeQ(caption));
    OkButton->setVisible(caption != nullptr);
    // Must come before Recalc, which may raise a new message. Focusing the radius of a straight
    // edge does so at once, since its radius of 0 is shorter than half the chord.
    HideError();
    Recalc(mode_, nullptr);
}

void TEdgePropertiesForm::ShowError(const std::string& text) {
    ErrorLabel->setText(QString::fromStdString(" " + text));
    // The position is converted to form coordinates because the control sits inside a section
    // panel. With no focused control the label keeps its last place.
    if (QWidget* control = focusWidget()) {
        const QPoint topLeft = control->mapTo(this, QPoint(0, control->height()));
        ErrorLabel->setGeometry(topLeft.x(), topLeft.y(), control->width(), ErrorLabel->sizeHint().height());
    }
    // The label lies outside the layouts and overlaps other controls, so it has to be brought in
    // front of them.
    ErrorLabel->raise();
    ErrorLabel->show();
    OkButton->setEnabled(false);
}

void TEdgePropertiesForm::HideError() {
    ErrorLabel->hide();
    OkButton->setEnabled(true);
}

void TEdgePropertiesForm::MakeLineButtonClick() {
    // Focusing this button has set the mode to none, so the line mode is set explicitly for
    // ApplyResult to find after the dialog closes.
    mode_ = emMakeLine;
    SetModalResult(mrOk);
}

// The mode decides which input counts. The output parameters are written only on the paths that
// return true, so a refused length leaves the caller's edge unchanged.
bool TEdgePropertiesForm::ApplyResult(TDPoint& start, TDPoint& end, double& convexity) {
    Recalc(mode_, nullptr);
    switch (mode_) {
    case emLength: {
        double length = 0;
        // Written as a negated comparison so that a NaN is refused along with zero and negative
        // lengths.
        if (!EvalExpression(LengthEdit->text().toStdString(), length) || !(length > 0)) return false;
        const double chord = shape_.Start.DistanceTo(shape_.End);
        if (chord == 0) return false;
        const bool moveLeftTop = LengthToLeftTopRadioButton->isChecked();
        // The radio buttons speak of screen sides, the edge of start and end. With the left or top
        // button checked and the start on the right or bottom, the values differ and the end
        // moves.
        const bool moveStart = moveLeftTop == startIsLeftTop_;
        const TDPoint fixed = moveStart ? shape_.End : shape_.Start;
        const TDPoint moving = moveStart ? shape_.Start : shape_.End;
        // The moving end slides along the chord's line away from or towards the fixed one. A
        // straight edge from (0, 0) to (10, 0) with length 15 and a fixed start gives f = 1.5 and
        // a new end at (15, 0).
        const double f = length / chord;
        const TDPoint moved{fixed.X + (moving.X - fixed.X) * f, fixed.Y + (moving.Y - fixed.Y) * f};
        start = moveStart ? moved : shape_.Start;
        end = moveStart ? shape_.End : moved;
        convexity = shape_.Convexity;
        return true;
    }
    case emRadius:
    case emTangent:
        start = shape_.Start;
        end = shape_.End;
        convexity = shape_.Convexity;
        return true;
    case emMakeLine:
        start = shape_.Start;
        end = shape_.End;
        convexity = 0;
        return true;
    default:
        return false;
    }
}

std::vector<QWidget*> TEdgePropertiesForm::FocusableControls() const {
    std::vector<QWidget*> list;
    // Qt's focus chain is a ring, so the walk ends when it comes back to the form.
    for (QWidget* w = nextInFocusChain(); w && w != this; w = w->nextInFocusChain()) {
        // Hidden and disabled controls are left out, which drops OkButton while it has nothing to
        // apply or an error is shown.
        if (!w->isVisible() || !w->isEnabled() || !isAncestorOf(w)) continue;
        const bool tabStop = (w->focusPolicy() & Qt::TabFocus) != 0;
        // Buttons are kept even if their focus policy doesn't include the Tab key.
        if (tabStop || qobject_cast<QAbstractButton*>(w)) list.push_back(w);
    }
    return list;
}

bool TEdgePropertiesForm::FormKeyDown(QKeyEvent* event) {
    if (event->modifiers() & (Qt::ShiftModifier | Qt::ControlModifier | Qt::AltModifier)) return false;
    const int key = event->key();
    const bool vertical = key == Qt::Key_Up || key == Qt::Key_Down;
    if (!vertical && key != Qt::Key_Left && key != Qt::Key_Right) return false;
    QWidget* focused = focusWidget();
    const auto isRadio = [](QWidget* w) { return qobject_cast<QRadioButton*>(w) != nullptr; };
    // Left and Right are left to the edits for moving the text cursor, and walk the controls only
    // from a radio button.
    if (!vertical && !isRadio(focused)) return false;
    const std::vector<QWidget*> list = FocusableControls();
    if (list.empty()) return true;
    const int count = int(list.size());
    const int step = key == Qt::Key_Up || key == Qt::Key_Left ? -1 : 1;
    int index = int(std::find(list.begin(), list.end(), focused) - list.begin());
    // When the focus isn't in the list, the start is chosen so that one step lands on the first
    // control going forward or, by wrapping, on the last going back.
    if (index == count) index = step > 0 ? -1 : 0;
    // For Up and Down a run of neighbouring radio buttons counts as one stop, so the walk first
    // goes to the end of the run in its direction.
    if (vertical && index >= 0 && isRadio(list[size_t(index)]))
        while (index + step >= 0 && index + step < count && isRadio(list[size_t(index + step)]))
            index += step;
    // The remainder of a negative number is negative in C++, hence the added count: index 0, step
    // -1 and count 5 give (-1 + 5) % 5 = 4.
    index = ((index + step) % count + count) % count;
    if (vertical) {
        // Entering a run of radio buttons goes on to the checked one. Down from LengthEdit with
        // the right button checked passes the left button and stops on the right.
        while (isRadio(list[size_t(index)]) &&
               !static_cast<QRadioButton*>(list[size_t(index)])->isChecked() && index + step >= 0 &&
               index + step < count)
            index += step;
    }
    // The focus change comes back through eventFilter and so also switches the mode.
    list[size_t(index)]->setFocus(Qt::TabFocusReason);
    return true;
}

bool TEdgePropertiesForm::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() == QEvent::FocusIn) {
        auto* control = static_cast<QWidget*>(watched);
        // Moving to OkButton or CancelButton must keep the mode, otherwise OkButton would hide and
        // lose its action as soon as it got the focus.
        if (control != OkButton && control != CancelButton) MakeLineButtonEnter(control);
    } else if (event->type() == QEvent::KeyPress) {
        auto* key = static_cast<QKeyEvent*>(event);
        // Returning true keeps the key from the control. A key FormKeyDown doesn't use, such as
        // Left in an edit, still reaches it.
        if (IsArrowKeyEvent(key) && !qobject_cast<TXRadioButton*>(watched) && FormKeyDown(key)) return true;
    }
    return TExForm::eventFilter(watched, event);
}

void TEdgePropertiesForm::done(int result) {
    // Set before the base call, because hiding the dialog can itself send focus events to
    // UpdateMode.
    closed_ = true;
    TExForm::done(result);
}

void TEdgePropertiesForm::showEvent(QShowEvent* event) {
    // Lets the mode follow the focus again when the same form is shown another time.
    closed_ = false;
    TExForm::showEvent(event);
}

void TEdgePropertiesForm::keyPressEvent(QKeyEvent* event) {
    if (FormKeyDown(event)) return;
    TExForm::keyPressEvent(event);
}

// False covers both a cancelled dialog and an OK with nothing valid to apply, and in either case
// the caller's edge is unchanged.
bool EditEdgeProperties(TDPoint& start, TDPoint& end, double& convexity, const TProjection* projection) {
    TEdgePropertiesForm form;
    form.LoadEdge(start, end, convexity, projection);
    if (form.ShowModal() != mrOk) return false;
    return form.ApplyResult(start, end, convexity);
}

} // namespace korvo

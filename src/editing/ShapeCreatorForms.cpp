// The shape creator's coordinate form; see the header.
#include "editing/ShapeCreatorForms.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QEvent>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPushButton>
#include <QRadioButton>
#include <QStackedWidget>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>
#include <numbers>

#include "base/Prefs.h"
#include "baseui/Application.h"
#include "baseui/GraphicComponents.h"
#include "baseui/Prompter.h"
#include "editing/ContourPropForms.h"
#include "editing/ShapeCreators.h"
#include "editing/XDrawGrids.h"
#include "geometry/GeometTexts.h"
#include "platform/Exceptions.h"
#include "platform/SysUtils.h"
#include "render/DeviceInfos.h"
#include "render/Projections.h"

namespace korvo {

namespace cc = ContoursAndComplex;
using Geomet::TDPoint;

namespace {

// Lets the user enter contour commands as numbers and lists the contour's commands in a grid.
// SetState supplies the last and next points and their directions, and UpdateValues turns them
// into field values for the current page. AcceptCommand goes the other way, reading the fields
// through AcceptLines or AcceptArcs, so the formulas of both directions must stay inverse to each
// other. The updating_ counter keeps field changes made by the form itself from being reported as
// user edits. The contour is only read here; adding, undoing and creating go out through the
// OnApply, OnUndo and OnCreate callbacks.
constexpr double kFormPi = std::numbers::pi;
// The base direction of a move given by angle and distance, shown and read alike.
constexpr double kFormMoveBaseDirection = kFormPi;
constexpr TPrefsScope kShapeCreatorFormScope = psUserAndProject;
// A typed centre this far from the computed one is corrected.
constexpr double kFormCenterTolerance = 0.005;
constexpr int kFormImageColumnWidth = 17;

// The values are page indexes of CmdTypeNotebook and must match the order in which the constructor
// adds the pages.
enum TFormPage : int { fpLines = 0, fpArcs = 1, fpCloseByLine = 2 };

QComboBox* NewFormCombo(QWidget* parent, std::initializer_list<const char*> items) {
    auto* combo = new QComboBox(parent);
    for (const char* item : items) combo->addItem(QString::fromUtf8(item));
    return combo;
}

TFloatEdit* NewFormFloat(QWidget* parent) {
    return new TFloatEdit(parent);
}

// A label and a field in one row of a grid.
void AddFormRow(QGridLayout* grid, const char* caption, QWidget* field) {
    // An empty QGridLayout already reports one row, so the first pair lands in row 1 and later
    // pairs follow below it.
    const int row = grid->rowCount();
    grid->addWidget(new QLabel(QString::fromUtf8(caption), field->parentWidget()), row, 0);
    grid->addWidget(field, row, 1);
}

// Brings a stored index into the range of a list: with count 3, 7 becomes 2 and -1 becomes 0. The
// count must be at least 1.
int ClampedIndex(int32_t value, int count) {
    return std::clamp<int32_t>(value, 0, count - 1);
}

} // namespace

// Raises the form's Updating for a scope.
class TShapeCreatorForm::TUpdating {
public:
    // A counter rather than a flag lets scopes nest. Attach raises it to 1, UpdateValues inside it
    // to 2 and back to 1, and edits stay unreported until Attach ends.
    explicit TUpdating(TShapeCreatorForm& form) : form_(form) { ++form_.updating_; }
    ~TUpdating() { --form_.updating_; }
    TUpdating(const TUpdating&) = delete;
    TUpdating& operator=(const TUpdating&) = delete;

private:
    TShapeCreatorForm& form_;
};

TShapeCreatorForm::TShapeCreatorForm() {
    setWindowTitle(QString::fromUtf8("Координаты"));
    Panel = new QWidget(this);
    auto* column = new QVBoxLayout(Panel);
    // The item order defines the command type numbers tested throughout the form: 0 move, 1 line,
    // 2 arc, 3 closing line, 4 closing arc.
    CmdTypeCbx = NewFormCombo(Panel, {"Переход", "Прямая", "Дуга", "Замкнуть прямой", "Замкнуть дугой"});
    column->addWidget(CmdTypeCbx);
    CmdTypeNotebook = new QStackedWidget(Panel);
    column->addWidget(CmdTypeNotebook);

    // Lines page.
    auto* lines = new QWidget(CmdTypeNotebook);
    lines->setObjectName("Lines");
    auto* linesColumn = new QVBoxLayout(lines);
    linesColumn->addWidget(new QLabel(QString::fromUtf8("Способ задания"), lines));
    // The item order must match the pages added to LineNotebook below, since the combo index is
    // used directly as the page index. The index is also what SaveSettings stores, so reordering
    // changes the meaning of saved preferences.
    LineCbx = NewFormCombo(lines, {"Координаты", "Азимут и расстояние", "Угол и расстояние"});
    linesColumn->addWidget(LineCbx);
    LineNotebook = new QStackedWidget(lines);
    linesColumn->addWidget(LineNotebook);
    auto* coords = new QWidget(LineNotebook);
    auto* coordsGrid = new QGridLayout(coords);
    LineCoordX = NewFormFloat(coords);
    LineCoordY = NewFormFloat(coords);
    AddFormRow(coordsGrid, "X", LineCoordX);
    AddFormRow(coordsGrid, "Y", LineCoordY);
    LineNotebook->addWidget(coords);
    auto* azimuth = new QWidget(LineNotebook);
    auto* azimuthGrid = new QGridLayout(azimuth);
    LineAzimAzimEdit = new QLineEdit(azimuth);
    LineAzimDistEdit = NewFormFloat(azimuth);
    AddFormRow(azimuthGrid, "Азимут", LineAzimAzimEdit);
    AddFormRow(azimuthGrid, "Расстояние", LineAzimDistEdit);
    LineNotebook->addWidget(azimuth);
    auto* angle = new QWidget(LineNotebook);
    auto* angleGrid = new QGridLayout(angle);
    LineAngleAngleEdit = new QLineEdit(angle);
    LineAngleDistEdit = NewFormFloat(angle);
    AddFormRow(angleGrid, "Угол", LineAngleAngleEdit);
    AddFormRow(angleGrid, "Расстояние", LineAngleDistEdit);
    auto* angleBox = new QGroupBox(QString::fromUtf8("Угол"), angle);
    auto* angleBoxRow = new QHBoxLayout(angleBox);
    LineAngleTypeRGroup = angleBox;
    LineAngleLeft = new QRadioButton(QString::fromUtf8("Левый"), angleBox);
    LineAngleRight = new QRadioButton(QString::fromUtf8("Правый"), angleBox);
    LineAngleLeft->setChecked(true);
    angleBoxRow->addWidget(LineAngleLeft);
    angleBoxRow->addWidget(LineAngleRight);
    angleGrid->addWidget(angleBox, angleGrid->rowCount(), 0, 1, 2);
    LineNotebook->addWidget(angle);
    CmdTypeNotebook->addWidget(lines);

    // Arcs page.
    auto* arcs = new QWidget(CmdTypeNotebook);
    arcs->setObjectName("Arcs");
    auto* arcsColumn = new QVBoxLayout(arcs);
    auto* endBox = new QGroupBox(QString::fromUtf8("Конечная точка"), arcs);
    auto* endGrid = new QGridLayout(endBox);
    ArcX = NewFormFloat(endBox);
    ArcY = NewFormFloat(endBox);
    AddFormRow(endGrid, "X", ArcX);
    AddFormRow(endGrid, "Y", ArcY);
    arcsColumn->addWidget(endBox);
    // As with LineCbx, the index selects the ArcNotebook page, is stored in the preferences and
    // picks the branch in AcceptArcs.
    ArcCbx = NewFormCombo(arcs, {"Координаты и точка на дуге", "Координаты и центр", "Координаты и кривизна"});
    arcsColumn->addWidget(ArcCbx);
    ArcNotebook = new QStackedWidget(arcs);
    arcsColumn->addWidget(ArcNotebook);
    auto* arcPoint = new QGroupBox(QString::fromUtf8("Точка на дуге"), ArcNotebook);
    auto* arcPointGrid = new QGridLayout(arcPoint);
    ArcPointX = NewFormFloat(arcPoint);
    ArcPointY = NewFormFloat(arcPoint);
    AddFormRow(arcPointGrid, "X", ArcPointX);
    AddFormRow(arcPointGrid, "Y", ArcPointY);
    ArcNotebook->addWidget(arcPoint);
    auto* center = new QGroupBox(QString::fromUtf8("Центр дуги"), ArcNotebook);
    auto* centerGrid = new QGridLayout(center);
    ArcCenterX = NewFormFloat(center);
    ArcCenterY = NewFormFloat(center);
    AddFormRow(centerGrid, "X", ArcCenterX);
    AddFormRow(centerGrid, "Y", ArcCenterY);
    ArcCenterDirChBox = new QCheckBox(QString::fromUtf8("Дуга по часовой стрелке"), center);
    centerGrid->addWidget(ArcCenterDirChBox, centerGrid->rowCount(), 0, 1, 2);
    ArcNotebook->addWidget(center);
    auto* convexity = new QGroupBox(QString::fromUtf8("Кривизна дуги"), ArcNotebook);
    auto* convexityGrid = new QGridLayout(convexity);
    ArcConvexityConvexityEdit = NewFormFloat(convexity);
    convexityGrid->addWidget(ArcConvexityConvexityEdit, 0, 0);
    ArcNotebook->addWidget(convexity);
    CmdTypeNotebook->addWidget(arcs);

    auto* closeByLine = new QWidget(CmdTypeNotebook);
    closeByLine->setObjectName("CloseByLine");
    CmdTypeNotebook->addWidget(closeByLine);

    auto* buttons = new QHBoxLayout;
    CreateBtn = new QPushButton(QString::fromUtf8("Создать"), Panel);
    ApplyBtn = new QPushButton(QString::fromUtf8("Добавить"), Panel);
    ApplyBtn->setToolTip(QString::fromUtf8("Добавить команду"));
    UndoBtn = new QPushButton(QString::fromUtf8("Отменить"), Panel);
    UndoBtn->setToolTip(QString::fromUtf8("Отменить команду"));
    buttons->addWidget(CreateBtn);
    buttons->addWidget(ApplyBtn);
    buttons->addWidget(UndoBtn);
    column->addLayout(buttons);
    Grid = new TXDrawGrid(Panel);
    Grid->SetColCount(5);
    // The header and one blank row, the same count RefreshGrid gives for a contour without
    // commands.
    Grid->SetRowCount(2);
    Grid->OnDrawCell = [this](QPainter& painter, int col, int row, const QRect& rect, TGridDrawState) {
        DrawCell(painter, col, row, rect);
    };
    column->addWidget(Grid, 1);
    // The grid is watched for resizing, so that the three number columns can be fitted to the new
    // width.
    Grid->installEventFilter(this);

    // QComboBox emits activated for a choice by the user and not for setCurrentIndex.
    // SetCommandType and Attach can therefore change the type without running these callbacks.
    QObject::connect(CmdTypeCbx, &QComboBox::activated, this, [this](int type) {
        UpdateCommandPage();
        if (OnEditingChange) OnEditingChange(true);
        if (OnCommandType) OnCommandType(type);
    });
    // Unlike activated, currentIndexChanged also follows setCurrentIndex, so the page keeps up
    // when Attach restores the saved choice. An index of -1 shows page 0.
    QObject::connect(LineCbx, &QComboBox::currentIndexChanged, this,
                     [this](int index) { LineNotebook->setCurrentIndex(std::max(0, index)); });
    QObject::connect(ArcCbx, &QComboBox::currentIndexChanged, this,
                     [this](int index) { ArcNotebook->setCurrentIndex(std::max(0, index)); });
    for (QLineEdit* edit : {static_cast<QLineEdit*>(LineCoordX), static_cast<QLineEdit*>(LineCoordY),
                            LineAzimAzimEdit, static_cast<QLineEdit*>(LineAzimDistEdit), LineAngleAngleEdit,
                            static_cast<QLineEdit*>(LineAngleDistEdit), static_cast<QLineEdit*>(ArcX),
                            static_cast<QLineEdit*>(ArcY), static_cast<QLineEdit*>(ArcPointX),
                            static_cast<QLineEdit*>(ArcPointY), static_cast<QLineEdit*>(ArcCenterX),
                            static_cast<QLineEdit*>(ArcCenterY), static_cast<QLineEdit*>(ArcConvexityConvexityEdit)}) {
        // textChanged also fires for texts set by the form, which is why FieldChanged checks
        // updating_.
        QObject::connect(edit, &QLineEdit::textChanged, this, [this] { FieldChanged(); });
        edit->installEventFilter(this);
    }
    // clicked is not emitted by setChecked, so restoring the angle side or updating the direction
    // box does not count as an edit.
    for (QAbstractButton* button :
         {static_cast<QAbstractButton*>(LineAngleLeft), static_cast<QAbstractButton*>(LineAngleRight),
          static_cast<QAbstractButton*>(ArcCenterDirChBox)})
        QObject::connect(button, &QAbstractButton::clicked, this, [this] { FieldChanged(); });
    // A loud AcceptCommand throws on input it cannot read, and an exception must not leave a Qt
    // slot, hence the wrapper.
    QObject::connect(ApplyBtn, &QPushButton::clicked, this, [this] { RunHandlingErrors([this] { ApplyClick(); }); });
    QObject::connect(UndoBtn, &QPushButton::clicked, this, [this] {
        RunHandlingErrors([this] {
            if (OnUndo) OnUndo();
        });
    });
    QObject::connect(CreateBtn, &QPushButton::clicked, this, [this] {
        RunHandlingErrors([this] {
            if (OnCreate) OnCreate();
        });
    });
    UpdatePrecision();
    Panel->adjustSize();
}

TShapeCreatorForm::~TShapeCreatorForm() = default;

// An empty selection, index -1, reads as type 0, a move.
int32_t TShapeCreatorForm::CommandType() const {
    return std::max(0, CmdTypeCbx->currentIndex());
}

int32_t TShapeCreatorForm::LineAngleType() const {
    return LineAngleRight->isChecked() ? 1 : 0;
}

// Index 1 selects right and any other value left. The radio buttons share a parent, so checking
// one unchecks the other.
void TShapeCreatorForm::SetLineAngleType(int32_t index) {
    (index == 1 ? LineAngleRight : LineAngleLeft)->setChecked(true);
}

void TShapeCreatorForm::FieldChanged() {
    if (updating_ == 0 && OnEditingChange) OnEditingChange(true);
}

// ---- State

void TShapeCreatorForm::Init(TShapeCreator* creator, const cc::TContour* contour, TPrefs* prefs) {
    // The three are kept for later calls and must stay valid while the form uses them. The methods
    // that use them accept null.
    creator_ = creator;
    contour_ = contour;
    prefs_ = prefs;
    // Repeated after the constructor's call because the number of digits depends on the creator's
    // window.
    UpdatePrecision();
}

// Restores the saved input methods and angle side, then starts with a move. Without preferences
// the current choices stay. The whole sequence runs under TUpdating, so filling the fields does
// not report an edit.
void TShapeCreatorForm::Attach(TContextPage* page) {
    const TUpdating updating(*this);
    page_ = page;
    if (prefs_) {
        LineCbx->setCurrentIndex(
            ClampedIndex(prefs_->ReadInteger(kShapeCreatorFormScope, "", kShapeCreatorLineTypeKey, 0), 3));
        ArcCbx->setCurrentIndex(
            ClampedIndex(prefs_->ReadInteger(kShapeCreatorFormScope, "", kShapeCreatorArcTypeKey, 0), 3));
        SetLineAngleType(
            ClampedIndex(prefs_->ReadInteger(kShapeCreatorFormScope, "", kShapeCreatorLineAngleTypeKey, 0), 2));
    }
    CmdTypeCbx->setCurrentIndex(0);
    // setCurrentIndex does not emit activated, so the page and its values have to be brought in
    // line by hand.
    UpdateCommandPage();
    // The icon column gets its width first because LayoutColumns subtracts it from the space left
    // for the numbers.
    Grid->SetColWidth(1, kFormImageColumnWidth);
    LayoutColumns();
}

// Writes the three keys that Attach reads, under the same scope.
void TShapeCreatorForm::SaveSettings() {
    if (!prefs_) return;
    prefs_->WriteInteger(kShapeCreatorFormScope, "", kShapeCreatorLineTypeKey, LineCbx->currentIndex());
    prefs_->WriteInteger(kShapeCreatorFormScope, "", kShapeCreatorArcTypeKey, ArcCbx->currentIndex());
    prefs_->WriteInteger(kShapeCreatorFormScope, "", kShapeCreatorLineAngleTypeKey, LineAngleType());
}

void TShapeCreatorForm::SetState(const TDPoint& nextPoint, const TDPoint& lastPoint, bool recompute,
                                 double lastDirection, double nextDirection, const TDPoint& partStart) {
    // The state is stored even without recompute, because AcceptLines and AcceptArcs measure from
    // the last point and direction. Passing false leaves the texts in the fields as they are.
    nextPoint_ = nextPoint;
    lastPoint_ = lastPoint;
    lastDirection_ = lastDirection;
    nextDirection_ = nextDirection;
    partStart_ = partStart;
    if (!recompute) return;
    // UpdateArcValues throws when no centre can be found for its three points. That must not
    // interrupt the caller, which is only passing on a new position.
    try {
        UpdateValues();
    } catch (const std::exception&) {
        // The fields keep what they showed.
    }
}

// A repeated type returns early and so leaves typed values alone. A new type switches the page and
// recomputes its fields.
void TShapeCreatorForm::SetCommandType(int32_t type) {
    if (type == CmdTypeCbx->currentIndex()) return;
    const TUpdating updating(*this);
    CmdTypeCbx->setCurrentIndex(type);
    UpdateCommandPage();
}

void TShapeCreatorForm::UpdateCommandPage() {
    const int32_t type = CommandType();
    // Moves and lines share the lines page and both arc types the arcs page; a closing line gets
    // the page without fields.
    const int page = type <= 1 ? fpLines : type == 3 ? fpCloseByLine : fpArcs;
    CmdTypeNotebook->setCurrentIndex(page);
    // A closing arc ends at the start of the part, so its end is shown but cannot be edited.
    ArcX->setEnabled(type != 4);
    ArcY->setEnabled(type != 4);
    if (page == fpLines) {
        if (LineCbx->currentIndex() < 0) LineCbx->setCurrentIndex(0);
        LineNotebook->setCurrentIndex(LineCbx->currentIndex());
    } else if (page == fpArcs) {
        if (ArcCbx->currentIndex() < 0) ArcCbx->setCurrentIndex(0);
        ArcNotebook->setCurrentIndex(ArcCbx->currentIndex());
    }
    UpdateValues();
}

// Without a creator or window the view counts as not mirrored. Mirroring swaps left with right and
// clockwise with counterclockwise, both when values are shown and when they are read.
bool TShapeCreatorForm::IsYMirrored() const {
    TEditWindow* const window = creator_ ? creator_->Window() : nullptr;
    return window && window->DeviceInfo().Projection().IsYMirrored();
}

void TShapeCreatorForm::UpdatePrecision() {
    TEditWindow* const window = creator_ ? creator_->Window() : nullptr;
    precision_ = 4;
    if (window) {
        const Geomet::TDRect r = window->DeviceInfo().DeviceRectToWorldRect(TRect{0, 0, window->width(), window->height()});
        // The smaller visible side in world units sets the digits. A side of 250 has floor(log10)
        // 2 and keeps 4 digits; a side of 0.03 has -2 and gets 4 + 2 = 6, so close views can still
        // tell neighbouring points apart.
        const double m = std::min(std::abs(r.X2 - r.X1), std::abs(r.Y2 - r.Y1));
        // log10 has no usable result for a zero or non-finite size; such views keep the default of
        // 4 digits.
        if (m > 0 && std::isfinite(m)) {
            const int c = int(std::floor(std::log10(m)));
            precision_ = c >= 0 ? 4 : 4 - c;
        }
    }
    // Held because the loop touches watched fields, and any text change there would otherwise be
    // reported as an edit.
    const TUpdating updating(*this);
    for (TFloatEdit* edit : {LineCoordX, LineCoordY, LineAzimDistEdit, ArcPointX, ArcPointY, ArcCenterX, ArcCenterY,
                             ArcConvexityConvexityEdit, ArcX, ArcY, LineAngleDistEdit})
        edit->SetPrecision(precision_);
}

void TShapeCreatorForm::WindowNotify(TEditWindowEvent event) {
    // These events can change the visible world area from which the digits are derived.
    if (event == ewnAdded || event == ewnViewChanged) UpdatePrecision();
}

// ---- Values shown

void TShapeCreatorForm::UpdateValues() {
    const TUpdating updating(*this);
    // Fields on the other pages keep their old values; UpdateCommandPage recomputes a page when it
    // is switched to.
    switch (CmdTypeNotebook->currentIndex()) {
    case fpLines:
        UpdateLineValues();
        break;
    case fpArcs:
        UpdateArcValues();
        break;
    default:
        break;
    }
}

void TShapeCreatorForm::UpdateLineValues() {
    const bool move = CommandType() == 0;
    // A move does not continue a line, so its azimuth and distance are measured from the origin,
    // and its angle from the fixed base direction. AcceptLines uses the same bases.
    const TDPoint base = move ? TDPoint{} : lastPoint_;
    const double baseDirection = move ? kFormMoveBaseDirection : lastDirection_;
    const double azimuth = Geomet::PolarAngle(base, nextPoint_);
    const double distance = base.DistanceTo(nextPoint_);
    LineCoordX->SetValue(nextPoint_.X);
    LineCoordY->SetValue(nextPoint_.Y);
    LineAzimAzimEdit->setText(QString::fromStdString(Geomet::AngleToDMSStr(false, Geomet::afDegree360, azimuth)));
    LineAzimDistEdit->SetValue(distance);
    LineAngleDistEdit->SetValue(distance);
    const bool right = LineAngleType() == 1;
    // The angle lies between the way back along the previous direction and the new line, so going
    // straight on gives 180 degrees. Unmirrored, with base direction 0 and azimuth 90, left gives
    // 0 + 180 - 90 = 90 and right gives 90 + 180 - 0 = 270. A mirrored view swaps the two
    // formulas.
    const double angle = right == IsYMirrored() ? baseDirection + kFormPi - azimuth : azimuth + kFormPi - baseDirection;
    LineAngleAngleEdit->setText(
        QString::fromStdString(Geomet::AngleToDMSStr(false, Geomet::afDegree360, Geomet::NormalizeAngle(angle))));
}

void TShapeCreatorForm::UpdateArcValues() {
    // Everything starts at the next point with convexity 0. That is also what is shown when the
    // next and last points coincide, since no arc can be drawn between them.
    TDPoint endPoint = nextPoint_, arcPoint = nextPoint_, center = nextPoint_;
    double convexity = 0, sweep = 0;
    if (CommandType() == 4) {
        // A closing arc starts from a fixed convexity instead of following the next point. If no
        // centre can be computed, the arc point and centre fall back to the part start.
        convexity = 0.2;
        endPoint = partStart_;
        if (Geomet::CalcArcCenter(lastPoint_, partStart_, convexity, center, sweep))
            arcPoint = Geomet::ArcMidPointByCenter(lastPoint_, center, partStart_, sweep < 0);
        else
            arcPoint = center = partStart_;
    } else if (nextPoint_ != lastPoint_) {
        // The suggested arc follows the tangent direction passed to SetState; its middle point
        // then yields the centre and the convexity.
        arcPoint = Geomet::TangentArcMidPoint(lastPoint_, nextPoint_, nextDirection_);
        Geomet::TCoordSys frame;
        frame.InitPoints(lastPoint_, nextPoint_);
        // In the frame laid along the chord, local Y is the distance from it. A middle point
        // practically on the chord means a straight line, which has no finite centre, so the
        // middle point stands in and the convexity stays 0.
        if (std::abs(frame.LocalY(arcPoint)) < 1e-12) {
            center = arcPoint;
        } else {
            if (!Geomet::ArcCenterBy3Points(lastPoint_, arcPoint, nextPoint_, center, sweep))
                throw Exception("TShapeCreatorForm.UpdateArcValues.GetCenter2 failed");
            convexity = Geomet::ConvexityFromCenter(lastPoint_, center, nextPoint_, sweep < 0);
        }
    }
    // The fields are written after all values are computed, so the exception above leaves the page
    // as it was.
    ArcX->SetValue(endPoint.X);
    ArcY->SetValue(endPoint.Y);
    ArcPointX->SetValue(arcPoint.X);
    ArcPointY->SetValue(arcPoint.Y);
    ArcCenterX->SetValue(center.X);
    ArcCenterY->SetValue(center.Y);
    // A negative sweep is clockwise in world coordinates, and a mirrored view turns it round. A
    // sweep of -1 checks the box in a normal view and clears it in a mirrored one; AcceptArcs
    // undoes this with the same comparison.
    ArcCenterDirChBox->setChecked((sweep < 0) != IsYMirrored());
    ArcConvexityConvexityEdit->SetValue(convexity);
}

// ---- Reading a command

bool TShapeCreatorForm::AcceptCommand(cc::TContourCommand& command, bool silent) {
    // With silent set, a failed reading returns false without a message, which suits a preview of
    // half-typed input. Otherwise the exception goes on to the caller. The command is assigned
    // after its fields have been read, so a failed reading leaves it unchanged.
    try {
        switch (CommandType()) {
        case 0:
            command = cc::MoveToCommand(AcceptLines());
            break;
        case 1:
            command = cc::LineToCommand(AcceptLines());
            break;
        case 2: {
            // The end point is read once and used both for the convexity and for the command, so
            // the two agree.
            const TDPoint end{ArcX->Value(), ArcY->Value()};
            command = cc::ArcToCommand(end, AcceptArcs(end, silent));
            break;
        }
        case 3:
            command = cc::CloseLineCommand();
            break;
        default: {
            // A closing arc ends at the part start; the end fields show it.
            command = cc::CloseArcCommand(AcceptArcs({ArcX->Value(), ArcY->Value()}, silent));
            break;
        }
        }
        return true;
    } catch (const std::exception&) {
        if (!silent) throw;
        return false;
    }
}

// Reads back what UpdateLineValues shows, using the page of LineNotebook to choose the fields.
// Fields on the other pages are ignored even if they hold other values.
TDPoint TShapeCreatorForm::AcceptLines() {
    const bool move = CommandType() == 0;
    const TDPoint base = move ? TDPoint{} : lastPoint_;
    const double baseDirection = move ? kFormMoveBaseDirection : lastDirection_;
    // Steps distance d from the base at angle a in radians: from (10, 20), a quarter turn and
    // distance 5 give (10, 25).
    const auto along = [&base](double a, double d) { return TDPoint{base.X + d * std::cos(a), base.Y + d * std::sin(a)}; };
    switch (LineNotebook->currentIndex()) {
    case 0:
        return {LineCoordX->Value(), LineCoordY->Value()};
    case 1:
        return along(Geomet::StrToAngle(LineAzimAzimEdit->text().toStdString()), LineAzimDistEdit->Value());
    case 2: {
        const double angle = Geomet::StrToAngle(LineAngleAngleEdit->text().toStdString());
        const bool right = LineAngleType() == 1;
        // Solves the formulas of UpdateLineValues for the azimuth. Unmirrored, with base direction
        // 0, left 90 gives 0 + 180 - 90 = 90, and right 270 gives 270 + 0 - 180 = 90, the same
        // line.
        const double a = right == IsYMirrored() ? baseDirection + kFormPi - angle : angle + baseDirection - kFormPi;
        return along(a, LineAngleDistEdit->Value());
    }
    default:
        throw Exception("LineNotebook.PageIndex!");
    }
}

// Returns the convexity of the arc from the last point to endPoint, whichever way it was
// described. Throws when the points do not determine an arc.
double TShapeCreatorForm::AcceptArcs(const TDPoint& endPoint, bool silent) {
    constexpr const char* convexityFailed = "TShapeCreatorForm.AcceptCommand.AcceptArcs: GetConvexity failed";
    double convexity = 0;
    switch (ArcNotebook->currentIndex()) {
    case 0: {
        const TDPoint onArc{ArcPointX->Value(), ArcPointY->Value()};
        if (!Geomet::ConvexityBy3Points(lastPoint_, onArc, endPoint, convexity)) throw Exception(convexityFailed);
        return convexity;
    }
    case 1: {
        const TDPoint typed{ArcCenterX->Value(), ArcCenterY->Value()};
        const bool clockwise = ArcCenterDirChBox->isChecked() != IsYMirrored();
        // A typed centre need not be equally far from both ends. The middle point taken from it
        // fixes an arc through both ends, and the centre computed from those three points is the
        // one that truly fits.
        const TDPoint middle = Geomet::ArcMidPointByCenter(lastPoint_, typed, endPoint, clockwise);
        TDPoint center;
        double sweep = 0;
        if (!Geomet::ArcCenterBy3Points(lastPoint_, middle, endPoint, center, sweep))
            throw Exception("TShapeCreatorForm.AcceptCommand.AcceptArcs: GetCenter failed");
        // A silent reading (the preview) neither warns nor corrects.
        if (!silent && center.DistanceTo(typed) >= kFormCenterTolerance) {
            // Being 0.004 off passes without a word; 0.01 off brings the warning and then the
            // computed centre in the fields. The command is still built after that.
            ShowMessageBox(kShapeCreatorCenterWarning, "", MB_OK | MB_ICONWARNING);
            // Keeps the corrected centre from being reported as an edit by the user.
            const TUpdating updating(*this);
            ArcCenterX->SetValue(center.X);
            ArcCenterY->SetValue(center.Y);
        }
        // The convexity comes from the middle point, not from the typed centre, so silent and loud
        // readings give the same arc.
        if (!Geomet::ConvexityBy3Points(lastPoint_, middle, endPoint, convexity)) throw Exception(convexityFailed);
        return convexity;
    }
    case 2:
        return ArcConvexityConvexityEdit->Value();
    default:
        throw Exception("ArcNotebook.PageIndex!");
    }
}

void TShapeCreatorForm::ApplyClick() {
    cc::TContourCommand command;
    // Without a handler the fields are not even read. Unreadable input throws here, before the
    // focus is moved, so the user stays at the field.
    if (OnApply && AcceptCommand(command, false)) OnApply(command);
    // Starting from the method combo takes the focus on to the controls after it, ready for the
    // next command. A closing line has no fields, so the focus stays.
    QWidget* const from = CmdTypeNotebook->currentIndex() == fpLines  ? static_cast<QWidget*>(LineCbx)
                          : CmdTypeNotebook->currentIndex() == fpArcs ? static_cast<QWidget*>(ArcCbx)
                                                                      : nullptr;
    if (from) SelectNextControl(page_ ? page_->Content() : Panel, from, true, true);
}

// ---- Keys

bool TShapeCreatorForm::eventFilter(QObject* watched, QEvent* event) {
    if (watched == Grid) {
        // The grid's events are only observed; returning false lets the grid handle them itself.
        if (event->type() == QEvent::Resize) LayoutColumns();
        return false;
    }
    const QEvent::Type type = event->type();
    if (type != QEvent::KeyPress && type != QEvent::ShortcutOverride) return false;
    const int key = static_cast<QKeyEvent*>(event)->key();
    const bool ours = key == Qt::Key_Escape || key == Qt::Key_Return || key == Qt::Key_Enter;
    // The fields keep Enter and Esc from the map window's shortcuts.
    if (type == QEvent::ShortcutOverride) {
        // Accepting ShortcutOverride makes Qt deliver the key as an ordinary KeyPress, which then
        // comes back through this filter.
        if (ours) event->accept();
        return false;
    }
    if (key == Qt::Key_Escape) {
        // click() takes the same path as the mouse, including the error handling, and does nothing
        // while the button is disabled.
        UndoBtn->click();
        return true;
    }
    if (key != Qt::Key_Return && key != Qt::Key_Enter) return false;
    // Enter in the last field of an input method applies the command, and in the other fields it
    // moves on. In LineCoordX it goes to the next control, in LineCoordY it adds the command.
    const bool last = watched == LineCoordY || watched == LineAzimDistEdit || watched == LineAngleDistEdit ||
                      watched == ArcPointY || watched == ArcCenterY || watched == ArcConvexityConvexityEdit;
    if (last)
        ApplyBtn->click();
    else
        SelectNextControl(page_ ? page_->Content() : Panel, static_cast<QWidget*>(watched), true, true);
    return true;
}

// ---- Grid

void TShapeCreatorForm::RefreshGrid() {
    const int commands = contour_ ? contour_->GetCommandCount() : 0;
    // One header row, one row per command and a blank row for the command to come: 3 commands give
    // 5 rows, with row 4 current.
    Grid->SetRowCount(commands + 2);
    // The column stays at 1 or higher, which keeps the cursor off the row numbers.
    Grid->SetCurrent(std::max(Grid->Col(), 1), commands + 1);
    LayoutColumns();
    Grid->InvalidateGrid();
}

void TShapeCreatorForm::RefreshRows(int32_t first, int32_t last) {
    const int commands = contour_ ? contour_->GetCommandCount() : 0;
    Grid->SetRowCount(commands + 2);
    Grid->SetCurrent(std::max(Grid->Col(), 1), commands + 1);
    LayoutColumns();
    // first and last are grid rows, cut here to the visible part. With rows 2 to 40 requested, top
    // row 5 and 10 visible rows, rows 5 to 15 are repainted; the extra one covers a row that is
    // partly in view.
    const int top = Grid->TopRow();
    const int bottom = top + Grid->VisibleRowCount();
    for (int row = std::max<int>(first, top); row <= std::min<int>(last, bottom); ++row)
        Grid->InvalidateRow(row);
}

void TShapeCreatorForm::LayoutColumns() {
    // X, Y and convexity share what the number and icon columns leave. A viewport of 300 with
    // columns of 30 and 17 gives (300 - 30 - 17 - 5) / 3 = 82 each; a very narrow grid still gets
    // 8.
    const int width = (Grid->viewport()->width() - Grid->ColWidth(0) - Grid->ColWidth(1) - 5) / 3;
    for (int col = 2; col <= 4; ++col) Grid->SetColWidth(col, std::max(width, 8));
}

QString TShapeCreatorForm::CellText(int col, int row) const {
    static const char* const headers[] = {"№", " ", "X", "Y", "Кривизна"};
    if (row == 0) return col >= 0 && col < 5 ? QString::fromUtf8(headers[col]) : QString();
    // Row r shows command r - 1 because of the header. The row after the last command stays blank.
    if (!contour_ || row > contour_->GetCommandCount()) return {};
    const cc::TContourCommand command = contour_->GetCommand(row - 1);
    // As the coordinate fields show them: the user's decimal separator.
    const auto number = [this](double value) {
        return QString::fromStdString(FloatToStrF(value, TFloatFormat::ffFixed, 15, precision_, UserFormatSettings()));
    };
    switch (col) {
    case 0:
        return QString::number(row);
    case 2:
        // Relies on the order of the command kinds: those up to cmdArc show a point of their own,
        // the later ones leave X and Y empty.
        return command.Kind <= cc::cmdArc ? number(command.Point.X) : QString();
    case 3:
        return command.Kind <= cc::cmdArc ? number(command.Point.Y) : QString();
    case 4:
        // Convexity has a meaning for arcs alone, so other commands leave the cell empty.
        return cc::IsArcCommand(command.Kind) ? number(command.Convexity) : QString();
    default:
        return {};
    }
}

void TShapeCreatorForm::DrawCell(QPainter& painter, int col, int row, const QRect& rect) {
    if (row == 0) {
        painter.drawText(rect, Qt::AlignCenter | Qt::TextSingleLine, CellText(col, row));
        return;
    }
    // The same limit as in CellText, needed here as well because the icon column asks the contour
    // for a kind directly.
    if (!contour_ || row > contour_->GetCommandCount()) return;
    if (col == 1) {
        painter.drawImage(rect.topLeft(), ContourGridIcon(contour_->GetCommandKind(row - 1)));
        return;
    }
    const Qt::Alignment align = col == 0 ? Qt::AlignCenter : (Qt::AlignRight | Qt::AlignVCenter);
    // The right edge is drawn in by 2 pixels so that right-aligned numbers do not touch the next
    // column.
    painter.drawText(rect.adjusted(0, 0, -2, 0), int(align) | Qt::TextSingleLine, CellText(col, row));
}

} // namespace korvo

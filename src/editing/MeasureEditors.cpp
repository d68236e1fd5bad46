// The measuring tool: its value texts, its form and the editor.
#include "editing/MeasureEditors.h"

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QGridLayout>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QStyle>
#include <QToolButton>
#include <QVBoxLayout>

#include <cmath>

#include "baseui/MenuUtils.h"
#include "baseui/VirtualKeys.h"
#include "base/ZeSysUtils.h"
#include "baseui/ZeControlUtils.h"
#include "editing/PaintHints.h"
#include "geometry/Complex.h"
#include "geometry/GeometTexts.h"
#include "platform/SysUtils.h"
#include "render/DeviceInfos.h"

namespace korvo {

namespace cc = ContoursAndComplex;
using Geomet::TDPoint;
using Geomet::TDPointList;

namespace {

// The command of the hidden window that takes the tool out of its window.
constexpr uint32_t kMeasureStopCommand = WM_USER + 1;
// The message that carries kMeasureStopCommand in its wParam; HiddenWindowProc acts on this pair
// alone.
constexpr uint32_t kMeasureWmCommand = 0x0111;
// A cursor closer than this to the last point adds no segment.
constexpr double kMeasureCursorTolerance = 1e-4;
// The dotted pen of the closing line.
constexpr uint8_t kMeasureDottedPen = 2;

double MeasureDirection(const TDPoint& from, const TDPoint& to, bool mirrored) {
    return Geomet::PolarAngleDirected(from, to, mirrored);
}

// Three decimals with the user's separator: 12.3456 gives 12.346 where that is a point.
std::string MeasureNumber(double value) {
    return Format("%.3f", {value}, UserFormatSettings());
}

// The first point starts the path and the others extend it. An empty list adds nothing, and a
// single point adds a start without a segment.
void AppendMeasurePolyline(cc::TContour& contour, const TDPointList& points) {
    for (int32_t i = 0; i < points.GetCount(); ++i) {
        if (i == 0)
            contour.MoveTo(points.GetPoint(i));
        else
            contour.LineTo(points.GetPoint(i));
    }
}

// Closes the chain from its last point back to the first before taking the area: (0, 0), (4, 0),
// (4, 3) becomes a triangle of 6 square units.
double MeasureArea(const TDPointList& points) {
    const cc::TBorrowedContour contour;
    AppendMeasurePolyline(*contour, points);
    contour->CloseLine();
    return contour->GetArea();
}

} // namespace

std::string MeasureText(TMeasureKind kind, const TDPointList& points, bool mirrored) {
    const int32_t n = points.GetCount();
    // Every kind needs at least one segment, and the indexes n - 2 and n - 1 below rely on this
    // check.
    if (n < 2) return {};
    const auto p = [&points](int32_t i) { return points.GetPoint(i); };
    switch (kind) {
    case mkLastEdgeLen: return MeasureNumber(p(n - 2).DistanceTo(p(n - 1)));
    case mkTotalLen: {
        double total = 0;
        // n points make n - 1 segments: (0, 0), (3, 4), (3, 10) gives 5 + 6 = 11, while the last
        // edge alone is 6.
        for (int32_t i = 0; i + 1 < n; ++i)
            total += p(i).DistanceTo(p(i + 1));
        return MeasureNumber(total);
    }
    case mkLastEdgeDirAngle:
        return Geomet::AngleToDMSStr(false, Geomet::afDegree360, MeasureDirection(p(n - 2), p(n - 1), mirrored));
    case mkLastEdgeAngle:
        // The angle also reads p(n - 3), so it needs a third point.
        if (n < 3) return {};
        // The angle at the last but one point: the direction on to the last point minus the
        // direction back to the point before. The difference is passed on unfolded, so directions
        // of 30 and 100 degrees give -70.
        return Geomet::AngleToDMSStr(false, Geomet::afDegree360,
                                     MeasureDirection(p(n - 2), p(n - 1), mirrored) -
                                         MeasureDirection(p(n - 2), p(n - 3), mirrored));
    case mkTotalSquare:
        if (n < 3) return {};
        return MeasureNumber(MeasureArea(points));
    }
    // Reached for a value outside the listed kinds.
    return {};
}

// ---- The form

TMeasuresForm::TMeasuresForm() {
    setWindowTitle("Измерения");
    Panel = new QWidget(this);
    auto* column = new QVBoxLayout(Panel);
    // The order of these captions sets the row numbers by which the edits and actions are handed
    // out below. It differs from the numbering of TMeasureKind, so a new row has to be placed in
    // both spots by hand.
    const char* const captions[] = {" Длина последнего отрезка (м.):", " Угол:", " Дирекционный угол:",
                                    " Общее расстояние (м.):", " Площадь (кв.м.):"};
    // Builds one group of five rows and returns its controls through the two arrays, indexed by
    // row. Without copy buttons the actions array is left untouched.
    const auto makePanel = [&](const char* title, bool withCopy, std::array<QLineEdit*, 5>& edits,
                               std::array<QAction*, 5>& actions) {
        auto* box = new QGroupBox(title, Panel);
        auto* grid = new QGridLayout(box);
        for (int row = 0; row < 5; ++row) {
            grid->addWidget(new QLabel(captions[row], box), row, 0);
            auto* edit = new QLineEdit(box);
            edit->setReadOnly(true);
            grid->addWidget(edit, row, 1);
            edits[size_t(row)] = edit;
            if (!withCopy) continue;
            auto* action = new QAction(style()->standardIcon(QStyle::SP_FileDialogContentsView), "Копировать", box);
            action->setToolTip("Копировать в буфер обмена");
            // The text is read when the action fires, so the current value is copied. With the
            // edit as context object, the connection ends when the edit is destroyed.
            QObject::connect(action, &QAction::triggered, edit,
                             [edit] { QApplication::clipboard()->setText(edit->text()); });
            auto* button = new QToolButton(box);
            button->setDefaultAction(action);
            // Only the image shows.
            button->setToolButtonStyle(Qt::ToolButtonIconOnly);
            // setDefaultAction has put the action's text on the button, so clearing it has to come
            // afterwards.
            button->setText(QString());
            grid->addWidget(button, row, 2);
            actions[size_t(row)] = action;
        }
        column->addWidget(box);
    };
    std::array<QLineEdit*, 5> last{}, toMouse{};
    std::array<QAction*, 5> copies{}, none{};
    makePanel("До последней точки", true, last, copies);
    makePanel("До мыши", false, toMouse, none);
    // Index 0 is the length, 1 the angle, 2 the direction, 3 the total and 4 the area, as in the
    // captions.
    LastEdgeLen = last[0], LastEdgeAngle = last[1], LastEdgeDirAngle = last[2], TotalLen = last[3],
    TotalSquare = last[4];
    LastEdgeLenToMouse = toMouse[0], LastEdgeAngleToMouse = toMouse[1], LastEdgeDirAngleToMouse = toMouse[2],
    TotalLenToMouse = toMouse[3], TotalSquareToMouse = toMouse[4];
    CopyLastEdgeLenAction = copies[0], CopyLastEdgeAngleAction = copies[1], CopyLastEdgeDirAngleAction = copies[2],
    CopyTotalLenAction = copies[3], CopyTotalSquareAction = copies[4];
    StopMeasures = new QPushButton(StopMeasuresCaption, Panel);
    column->addWidget(StopMeasures);
    column->addStretch();
    Panel->adjustSize();
    // On a narrow page the panel narrows its edits, and the page scrolls
    // below the panel's least size rather than cutting its right side.
    KeepFillingParent(Panel);
}

TMeasuresForm::~TMeasuresForm() = default;

// ---- The editor

TMeasureEditor::TMeasureEditor(TProjectView* projectView, TTheme* glueFilter, TMeasureStatusEvent onStatus,
                               TMessageQueue* queue)
    : TGisAdjuster(projectView, glueFilter, nullptr), onStatus_(std::move(onStatus)),
      form_(std::make_unique<TMeasuresForm>()), queue_(queue ? queue : TMessageQueue::Current()) {
    // The hidden window is built on *queue_, so a thread without a queue has to fail here.
    CheckInternal(queue_ != nullptr, "TMeasureEditor.Create", "нет очереди сообщений");
    // The click merely posts the stop command, so the button's controls are not moved while its
    // signal is still running.
    QObject::connect(form_->StopMeasures, &QPushButton::clicked, form_.get(), [this] { RequestStop(); });
    hidden_ = std::make_unique<TMessageWindow>(
        *queue_, [this](uint32_t msg, WPARAM wParam, LPARAM lParam) { return HiddenWindowProc(msg, wParam, lParam); });
    // In the order of the hints: the chain, the band to the cursor and the dotted closing line.
    const TPenInfo pens[] = {MakePenInfo(kPenStyleSolid, kMeasureHintColor, kPenModeCopy, 1, 0),
                             MakePenInfo(kPenStyleSolid, kMeasureHintColor, kPenModeCopy, 0, 0),
                             MakePenInfo(kMeasureDottedPen, kMeasureHintColor, kPenModeCopy, 0, 0)};
    for (size_t i = 0; i < hints_.size(); ++i) {
        hints_[i] = ComPtr<TPaintHint>(new TPaintHint(true));
        hints_[i]->SetOverlay(false);
        hints_[i]->SetPen(pens[i]);
    }
}

TMeasureEditor::~TMeasureEditor() {
    // The window's callback uses this object, so it goes before the other members are destroyed.
    hidden_.reset();
}

LRESULT TMeasureEditor::HiddenWindowProc(uint32_t msg, WPARAM wParam, LPARAM) {
    // A nonzero answer lets Windows go on with ending the session.
    if (msg == WM_QUERYENDSESSION) return 1;
    if (msg != kMeasureWmCommand || wParam != kMeasureStopCommand) return 0;
    // The window's list may hold the last reference: it goes in a later
    // call, outside this handler.
    const ComPtr<TEditor> self(this);
    DetachEditor(this);
    // The empty call exists for the reference it captures: the local one ends with this handler,
    // the captured one when the queue drops the call.
    queue_->Post([self] {});
    return 0;
}

// Returns with the tool still in its window; it leaves when the queue delivers the command.
void TMeasureEditor::RequestStop() {
    hidden_->Post(kMeasureWmCommand, kMeasureStopCommand);
}

bool TMeasureEditor::Mirrored() const {
    // Without a window there is no projection to ask, and the plane counts as not mirrored.
    return Window() && GetDeviceInfo().IsProjectionMirrored();
}

std::string TMeasureEditor::GetMeasureText(TMeasureKind kind, bool toCursor) const {
    // The cursor alone measures nothing, so the texts stay empty until the first click.
    if (points_.GetCount() == 0) return {};
    TDPointList points;
    // Works on a copy, so the cursor point does not get into the clicked chain.
    points.Assign(points_);
    // Right after a click the cursor lies on the last point; adding it would make a last segment
    // of zero length with no direction. With points A and B and the cursor on B, both columns show
    // A to B.
    if (toCursor &&
        cursorPoint_.DistanceTo(points.GetPoint(points.GetCount() - 1)) >= kMeasureCursorTolerance)
        points.Add(cursorPoint_);
    return MeasureText(kind, points, Mirrored());
}

void TMeasureEditor::UpdateTexts() {
    const TMeasuresForm& f = *form_;
    // Pairs each kind with its edit for the clicked points and its edit up to the cursor, so the
    // row order of the form does not matter here.
    const std::pair<TMeasureKind, std::array<QLineEdit*, 2>> rows[] = {
        {mkLastEdgeLen, {f.LastEdgeLen, f.LastEdgeLenToMouse}},
        {mkLastEdgeAngle, {f.LastEdgeAngle, f.LastEdgeAngleToMouse}},
        {mkLastEdgeDirAngle, {f.LastEdgeDirAngle, f.LastEdgeDirAngleToMouse}},
        {mkTotalLen, {f.TotalLen, f.TotalLenToMouse}},
        {mkTotalSquare, {f.TotalSquare, f.TotalSquareToMouse}}};
    for (const auto& [kind, edits] : rows) {
        edits[0]->setText(QString::fromStdString(GetMeasureText(kind, false)));
        edits[1]->setText(QString::fromStdString(GetMeasureText(kind, true)));
    }
}

// The chain needs two points and the band to the cursor one. The closing line also waits for two,
// since with one it would run over the band. A hint without enough points gets a null contour.
void TMeasureEditor::UpdateHints() {
    const int32_t n = points_.GetCount();
    const auto setLine = [](TPaintHint& hint, bool shown, const std::function<void(cc::TContour&)>& build) {
        if (!shown) return hint.SetContour(nullptr);
        const cc::TBorrowedContour contour;
        build(*contour);
        hint.SetContour(contour.Get());
    };
    setLine(ChainHint(), n >= 2, [this](cc::TContour& c) { AppendMeasurePolyline(c, points_); });
    setLine(BandHint(), n >= 1, [this, n](cc::TContour& c) {
        c.MoveTo(points_.GetPoint(n - 1));
        c.LineTo(cursorPoint_);
    });
    setLine(ClosingHint(), n >= 2, [this](cc::TContour& c) {
        c.MoveTo(cursorPoint_);
        c.LineTo(points_.GetPoint(0));
    });
}

void TMeasureEditor::MouseDown(TMouseButton button, TShiftState shift, const TPoint& point) {
    TGisAdjuster::MouseDown(button, shift, point);
    if (button == mbLeft) {
        // Set before the refresh below, which measures and draws up to this point.
        cursorPoint_ = AdjustedPoint();
        // The second press of a double click clears the chain, including the point its first press
        // has added: A and B followed by a double click at C leaves no points.
        if ((shift & ssDouble) != 0)
            points_.Clear();
        else
            points_.Add(AdjustedPoint());
        UpdateHints();
        UpdateTexts();
    }
    // Other buttons are marked handled too, though they change nothing here.
    SetHandled();
}

void TMeasureEditor::MouseMove(TShiftState shift, const TPoint& point) {
    TGisAdjuster::MouseMove(shift, point);
    cursorPoint_ = AdjustedPoint();
    GetValidOwner().SetCursor(crCross);
    // One placed point still shows the start text; the other one begins with the second.
    const std::string status = points_.GetCount() < 2 ? MeasureStartStatus : MeasurePointsStatus;
    // A given callback replaces the window's own status display.
    if (onStatus_)
        onStatus_(this, status);
    else
        ShowStatus(status);
    UpdateTexts();
    UpdateHints();
    SetHandled();
}

void TMeasureEditor::KeyDown(uint16_t key, TShiftState shift) {
    TGisAdjuster::KeyDown(key, shift);
    if (key == VK_ESCAPE) {
        // Esc works in two steps: with points it clears the chain and the tool stays, with none it
        // asks to leave.
        if (points_.GetCount() == 0) {
            RequestStop();
        } else {
            points_.Clear();
            UpdateHints();
            UpdateTexts();
        }
    }
    SetHandled();
}

void TMeasureEditor::WindowNotify(TEditWindowEvent event) {
    TEditWindow* const window = Window();
    if (event == ewnAdded && window) {
        contextPage_ = window->RequestContextPage(MeasuresPageName);
        // Without a page the controls simply stay in the form, and the measuring goes on.
        if (contextPage_) {
            MoveControls(form_.get(), contextPage_->Content());
            contextPage_->Content()->setMinimumSize(form_->Panel->minimumSizeHint());
        }
        for (const ComPtr<TPaintHint>& hint : hints_)
            window->AddEditor(hint.Get());
    } else if (event == ewnRemoving && window) {
        // The hints leave in the reverse of the order in which they were added.
        for (auto it = hints_.rbegin(); it != hints_.rend(); ++it)
            window->RemoveEditor(it->Get());
        if (contextPage_) {
            // The controls return to the form before the page is released: form_ keeps pointers to
            // them, and a Qt parent deletes its children along with itself.
            MoveControls(contextPage_->Content(), form_.get());
            // Undoes the least size set on entry, so the page content does not keep the measure of
            // this panel.
            contextPage_->Content()->setMinimumSize(0, 0);
            TContextPage* const page = contextPage_;
            // Cleared before the release, so ContextPage() already returns null while the page is
            // being given back.
            contextPage_ = nullptr;
            window->ReleaseContextPage(page);
        }
    }
    TGisAdjuster::WindowNotify(event);
}

void TMeasureEditor::FillContextMenu(TContextMenu& menu) {
    TGisAdjuster::FillContextMenu(menu);
    menu.AddSeparator();
    // The menu item holds a reference of its own, so the editor and its hidden window still exist
    // if the item is chosen after the tool has left the window.
    const ComPtr<TMeasureEditor> self(this);
    menu.AddItem(StopMeasuresCaption, QKeySequence(), [self](int32_t) { self->RequestStop(); });
}

} // namespace korvo

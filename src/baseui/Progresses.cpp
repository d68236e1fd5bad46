// Progress bar driver and step list (see the header). Invariants: 0 <=
// BarPosition <= BarMax once started; states_ has one entry per row of items_.
#include "baseui/Progresses.h"

#include <QApplication>
#include <QFontMetrics>
#include <QPaintEvent>
#include <QPainter>
#include <QPainterPath>
#include <QTimer>

#include <algorithm>
#include <exception>

#include "baseui/Application.h"
#include "baseui/Prompter.h"
#include "platform/Exceptions.h"
#include "platform/SysUtils.h"

namespace korvo {

namespace {

// value * numerator / denominator in 64 bits, rounded half away from zero;
// denominator above 0.
int32_t ProgressMulDiv(int32_t value, int32_t numerator, int32_t denominator) {
    const int64_t product = int64_t(value) * numerator;
    const int64_t half = denominator / 2;
    const int64_t result = product >= 0 ? (product + half) / denominator : -((-product + half) / denominator);
    return int32_t(std::clamp<int64_t>(result, INT32_MIN, INT32_MAX));
}

// The size of the step marks: the font's size in pixels, plus extraPoints.
qreal StepMarkSize(const QFont& font, qreal extraPoints) {
    const qreal pixels = font.pixelSize() > 0 ? font.pixelSize() : font.pointSizeF() * 96.0 / 72.0;
    return pixels + extraPoints * 96.0 / 72.0;
}

// A solid triangle pointing right, centred in square.
void DrawCurrentStepMark(QPainter& painter, const QRectF& square, qreal size, const QColor& color) {
    const qreal h = size / 2;
    const qreal w = h / 2;
    const QPointF c = square.center();
    QPainterPath path;
    path.moveTo(c.x() - w / 2, c.y() - h / 2);
    path.lineTo(c.x() + w / 2, c.y());
    path.lineTo(c.x() - w / 2, c.y() + h / 2);
    path.closeSubpath();
    painter.fillPath(path, color);
}

// A check mark centred in square.
void DrawDoneStepMark(QPainter& painter, const QRectF& square, qreal size, const QColor& color) {
    const qreal s = size / 2;
    const QPointF o = square.center() - QPointF(s / 2, s / 2);
    const QPointF points[] = {o + QPointF(0, s * 0.55), o + QPointF(s * 0.35, s * 0.9), o + QPointF(s, s * 0.1)};
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(QPen(color, std::max<qreal>(1.5, s / 5), Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    painter.drawPolyline(points, 3);
    painter.restore();
}

} // namespace

// ---- TProgress

TProgress::TProgress(QObject* owner) : QObject(owner) {}

void TProgress::ApplyBarRange() {
    if (!bar_) return;
    bar_->setMinimum(0);
    // An empty range would make the bar a busy indicator: it stays an empty bar.
    bar_->setMaximum(std::max(barMax_, 1));
    bar_->setValue(barPosition_);
}

void TProgress::SetProgressBar(QProgressBar* bar) {
    bar_ = bar;
    if (!bar_) return;
    ApplyBarRange();
    bar_->setVisible(visible_);
}

void TProgress::SetProgressLabel(QLabel* label) {
    label_ = label;
    if (label_) label_->setVisible(visible_);
}

void TProgress::SetVisible(bool value) {
    visible_ = value;
    if (bar_) bar_->setVisible(value);
    if (label_) label_->setVisible(value);
}

void TProgress::Start(const std::string& caption, int32_t max) {
    max_ = max;
    position_ = 0;
    if (bar_) {
        barMax_ = bar_->width();
        barPosition_ = 0;
    }
    if (label_) label_->setText(QString::fromStdString(caption));
    ApplyBarRange();
    ProcessMessages();
}

void TProgress::SetPosition(int32_t value) {
    position_ = value;
    if (!bar_ || max_ <= 0) return;
    const int32_t pixel = ProgressMulDiv(value, barMax_, max_);
    if (pixel == barPosition_) return;
    barPosition_ = pixel;
    bar_->setValue(pixel);
    RepaintBar();
    ProcessMessages();
}

void TProgress::Finish() {
    if (bar_) {
        barPosition_ = 0;
        bar_->setValue(0);
    }
    ProcessMessages();
}

void TProgress::RepaintBar() {
    if (bar_) bar_->repaint();
}

void TProgress::ProcessMessages() {
    if (ApplicationExists())
        Application().ProcessMessages();
    else
        QCoreApplication::processEvents();
}

// ---- TStepByStep

TStepByStep::TStepByStep(QWidget* parent) : QWidget(parent), color_(palette().color(QPalette::Window)) {
    resize(100, 50);
}

void TStepByStep::SetItems(const TStringList& items) {
    items_.Assign(items);
    states_.assign(size_t(items_.Count()), ssPending);
    updateGeometry();
    update();
}

void TStepByStep::SetColor(const QColor& color) {
    color_ = color;
    update();
}

void TStepByStep::SetParentBackground(bool value) {
    parentBackground_ = value;
    update();
}

void TStepByStep::Reset() {
    SetState(-1, ssPending);
    if (progress_) progress_->SetPosition(0);
}

void TStepByStep::BeginStep(int index, const std::string& caption, int32_t max) {
    SetState(index, ssCurrent);
    step_ = index;
    if (progress_) progress_->Start(caption, max);
}

void TStepByStep::NextStep(const std::string& caption, int32_t max) {
    if (step_ >= 0) FinishStep();
    BeginStep(step_ + 1, caption, max);
}

void TStepByStep::StepIt() {
    if (progress_) progress_->StepIt();
}

void TStepByStep::FinishStep() {
    SetState(step_, ssDone);
    if (progress_) progress_->Finish();
}

void TStepByStep::CheckIndex(int index) const {
    if (index < 0 || index >= items_.Count())
        throw EStringListError("List index out of bounds (" + IntToStr(index) + ")");
}

void TStepByStep::SetState(int index, TStepState state) {
    if (index == -1) {
        std::fill(states_.begin(), states_.end(), state);
        update();
        return;
    }
    CheckIndex(index);
    states_[size_t(index)] = state;
    InvalidateItem(index);
}

TStepState TStepByStep::GetState(int index) const {
    CheckIndex(index);
    return states_[size_t(index)];
}

int TStepByStep::RowHeight() const {
    return QFontMetrics(font()).height() + 4;
}

QSize TStepByStep::sizeHint() const {
    QFont bold = font();
    bold.setBold(true);
    const QFontMetrics metrics(bold);
    int textWidth = 0;
    for (int i = 0; i < items_.Count(); ++i)
        textWidth = std::max(textWidth, metrics.horizontalAdvance(QString::fromStdString(items_.Get(i))));
    // A little room after the text, as a label leaves.
    return {RowHeight() + textWidth + 4, RowsHeight()};
}

QRect TStepByStep::GetItemRect(int index) const {
    const int h = RowHeight();
    return QRect(0, index * h, width(), h);
}

void TStepByStep::InvalidateItem(int index) {
    update(GetItemRect(index));
}

void TStepByStep::paintEvent(QPaintEvent*) {
    std::string error;
    try {
        QPainter painter(this);
        for (int i = 0; i < items_.Count(); ++i)
            DrawItem(painter, i, GetItemRect(i));
    } catch (const std::exception& e) {
        error = e.what();
    }
    if (!error.empty()) ReportPaintError(error);
}

void TStepByStep::ReportPaintError(const std::string& message) {
    // Shown once the painting is over: a box must not run inside a paint event.
    QTimer::singleShot(0, this, [message] { ShowMessageBox(message, "StepByStep", MB_OK); });
}

void TStepByStep::DrawItem(QPainter& painter, int index, const QRect& rect) {
    if (!(parentBackground_ && parentWidget())) painter.fillRect(rect, color_);
    const TStepState state = states_[size_t(index)];
    const QColor textColor = state == ssGrayed ? QColor(128, 128, 128) : palette().color(QPalette::WindowText);
    const QRectF square(rect.left(), rect.top(), rect.height(), rect.height());
    if (state == ssCurrent) DrawCurrentStepMark(painter, square, StepMarkSize(font(), 0), textColor);
    if (state == ssDone) DrawDoneStepMark(painter, square, StepMarkSize(font(), 2), textColor);
    QFont textFont = font();
    textFont.setBold(state == ssCurrent);
    painter.setFont(textFont);
    painter.setPen(textColor);
    const QRect textRect(rect.left() + rect.height(), rect.top(), rect.width() - rect.height(), rect.height());
    painter.drawText(textRect, Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine,
                     QString::fromStdString(items_.Get(index)));
}

} // namespace korvo

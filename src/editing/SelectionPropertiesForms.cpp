// The selection highlight settings, their text form and the dimming window.
#include "editing/SelectionPropertiesForms.h"

#include <QEvent>
#include <QFrame>
#include <QKeyEvent>
#include <QLabel>
#include <QSlider>
#include <QVBoxLayout>

#include <algorithm>
#include <utility>
#include <vector>

#include "platform/SysUtils.h"

namespace korvo {

namespace {

// Converts the selection highlight settings to text and back, and runs a small frameless pop-up
// for choosing the dim step. ShowSelectionPropertiesForm creates the window, gives it the settings
// and handler through Setup, then shows it. From then on a slider move goes through
// DimMapPercentTrackBarChange, which updates the label, the kept settings and the handler in that
// order.
constexpr int kSelectionDimMaxStep = 9;

// Runs of blanks count as one separator, so "1  5" gives "1" and "5" and no empty part. The parts
// are views into text, which must outlive them.
std::vector<std::string_view> SelectionHighlightParts(std::string_view text) {
    std::vector<std::string_view> parts;
    size_t at = 0;
    while (at < text.size()) {
        const size_t start = text.find_first_not_of(' ', at);
        if (start == std::string_view::npos) break;
        // With no blank after the last part find returns npos; min turns that into the end of the
        // text.
        const size_t end = std::min(text.find(' ', start), text.size());
        parts.push_back(text.substr(start, end - start));
        at = end;
    }
    return parts;
}

} // namespace

std::string SelectionHighlightToStr(const TSelectionHighlight& settings) {
    return Format("%d %d", {settings.Enabled ? 1 : 0, settings.DimStep});
}

TSelectionHighlight StrToSelectionHighlight(std::string_view text) {
    const std::vector<std::string_view> parts = SelectionHighlightParts(text);
    TSelectionHighlight settings;
    if (!parts.empty()) settings.Enabled = StrToIntDef(parts[0], 0) != 0;
    if (parts.size() > 1) settings.DimStep = StrToIntDef(parts[1], 0);
    return settings;
}

TSelectionHighlight ToggleSelectionHighlight(const TSelectionHighlight& settings) {
    TSelectionHighlight toggled = settings;
    toggled.Enabled = !settings.Enabled;
    return toggled;
}

// ---- The window

TSelectionPropertiesForm::TSelectionPropertiesForm() : QWidget(nullptr, Qt::Tool | Qt::FramelessWindowHint) {
    setObjectName("SelectionPropertiesForm");
    // close() therefore destroys the window, and a pointer obtained from
    // ShowSelectionPropertiesForm must not be used after that.
    setAttribute(Qt::WA_DeleteOnClose);
    auto* layout = new QVBoxLayout(this);
    Shape = new QFrame(this);
    Shape->setObjectName("Shape");
    Shape->setFrameShape(QFrame::Box);
    auto* inner = new QVBoxLayout(Shape);
    HintLabel = new QLabel(QString::fromUtf8(
                               "Вы можете усилить видимость выделенных объектов при помощи затемнения основной карты:"),
                           Shape);
    HintLabel->setObjectName("HintLabel");
    HintLabel->setWordWrap(true);
    DimMapPercentTrackBar = new QSlider(Qt::Horizontal, Shape);
    DimMapPercentTrackBar->setObjectName("DimMapPercentTrackBar");
    // The slider holds its value within this range, which keeps the position a valid index into
    // the ten entries of kSelectionDimTexts.
    DimMapPercentTrackBar->setRange(0, kSelectionDimMaxStep);
    DimMapPercentTrackBar->setTickPosition(QSlider::TicksBelow);
    DimMapPercentTrackBar->setPageStep(1);
    DimLabel = new QLabel(Shape);
    DimLabel->setObjectName("DimLabel");
    inner->addWidget(HintLabel);
    inner->addWidget(DimMapPercentTrackBar);
    inner->addWidget(DimLabel);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(Shape);
    // As tall as the wrapped hint and the bar need at the design width.
    constexpr int kWidth = 240;
    // The label gets a text before the height is measured, so that its line is counted.
    DimLabel->setText(QString::fromUtf8(kSelectionDimTexts[0]));
    resize(kWidth, std::max(110, layout->totalHeightForWidth(kWidth)));
    connect(DimMapPercentTrackBar, &QSlider::valueChanged, this, [this] { DimMapPercentTrackBarChange(); });
}

void TSelectionPropertiesForm::Setup(const TSelectionHighlight& settings, TSelectionHighlightChange onChange) {
    settings_ = settings;
    onChange_ = std::move(onChange);
    {
        // The signal is blocked because setValue emits it only when the value differs. The direct
        // call below refreshes the label exactly once, even for step 0 on a new slider.
        const QSignalBlocker block(DimMapPercentTrackBar);
        DimMapPercentTrackBar->setValue(settings.DimStep);
    }
    DimMapPercentTrackBarChange();
}

void TSelectionPropertiesForm::DimMapPercentTrackBarChange() {
    const int position = DimMapPercentTrackBar->value();
    DimLabel->setText(QString::fromUtf8(kSelectionDimTexts[static_cast<size_t>(position)]));
    // Setup has already stored the step, so showing it does not call the handler. With step 3
    // kept, a move to 5 stores 5, enables the highlight and calls the handler; a move to 0 enables
    // it too.
    if (position == settings_.DimStep) return;
    settings_.DimStep = position;
    settings_.Enabled = true;
    if (onChange_) onChange_(settings_);
}

bool TSelectionPropertiesForm::event(QEvent* event) {
    // The visibility check keeps a deactivation that arrives while the window is hidden from
    // closing it again. Deletion on close is deferred by Qt, so the event can still be passed on
    // below.
    if (event->type() == QEvent::WindowDeactivate && isVisible()) close();
    return QWidget::event(event);
}

void TSelectionPropertiesForm::keyPressEvent(QKeyEvent* event) {
    if (event->key() == Qt::Key_Escape) {
        close();
        return;
    }
    QWidget::keyPressEvent(event);
}

TSelectionPropertiesForm* ShowSelectionPropertiesForm(const TSelectionHighlight& settings, const QPoint& screenPoint,
                                                      TSelectionHighlightChange onChange) {
    auto* form = new TSelectionPropertiesForm();
    form->Setup(settings, std::move(onChange));
    form->move(screenPoint);
    form->show();
    // The window has to be active first for Esc to reach it and for a later deactivation to close
    // it.
    form->activateWindow();
    return form;
}

} // namespace korvo

// The progress window (see the header). The controls below the step list
// keep their distance to the bottom edge and the list takes the rest, so
// changing the form's height changes the list's.
#include "baseui/ProgressForms.h"

#include <QApplication>
#include <QGuiApplication>
#include <QResizeEvent>
#include <QScreen>

#include "baseui/ZeControlUtils.h"
#include "platform/SysUtils.h"

namespace korvo {

namespace {

constexpr int kProgressFormWidth = 385;
constexpr int kProgressFormHeight = 150;
constexpr int kProgressFormMargin = 8;
// From the bottom of the step list to the bottom of the form.
constexpr int kProgressFormBelowSteps = 92;

} // namespace

// ---- TDisabledTaskWindows

TDisabledTaskWindows::TDisabledTaskWindows(const QWidget* except) {
    for (QWidget* window : QApplication::topLevelWidgets()) {
        if (window == except || !window->isVisible() || !window->isEnabled()) continue;
        window->setEnabled(false);
        windows_.emplace_back(window);
    }
}

void TDisabledTaskWindows::Enable() {
    for (const QPointer<QWidget>& window : windows_)
        if (window) window->setEnabled(true);
    windows_.clear();
}

// ---- TProgressForm

TProgressForm::TProgressForm(QObject* owner, QWidget* parentWnd) : TNonModalForm(owner, parentWnd) {
    setObjectName("ProgressForm");
    setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint);
    setWindowTitle(QString::fromUtf8("Процесс"));
    Steps = new TStepByStep(this);
    Steps->setObjectName("Steps");
    CompleteCounts = new QLabel(this);
    CompleteCounts->setObjectName("CompleteCounts");
    CompletePercents = new QLabel(this);
    CompletePercents->setObjectName("CompletePercents");
    CompletePercents->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    ProgressBar = new QProgressBar(this);
    ProgressBar->setObjectName("ProgressBar");
    ProgressBar->setTextVisible(false);
    Stop = new QPushButton(QString::fromUtf8("Остановить"), this);
    Stop->setObjectName("Stop");
    Stop->setAutoDefault(false);
    Progress = new TProgress(this);
    Progress->setObjectName("Progress");
    setFixedSize(kProgressFormWidth, kProgressFormHeight);
    PlaceControls();
    Progress->SetProgressBar(ProgressBar);
    Steps->SetProgress(Progress);
    connect(Stop, &QPushButton::clicked, this, &TProgressForm::StopClick);
}

// The held windows are enabled again when the form goes by any path.
TProgressForm::~TProgressForm() = default;

void TProgressForm::HoldDisabledWindows(std::unique_ptr<TDisabledTaskWindows> windows) {
    disabledWindows_ = std::move(windows);
}

void TProgressForm::resizeEvent(QResizeEvent* event) {
    TNonModalForm::resizeEvent(event);
    PlaceControls();
}

void TProgressForm::PlaceControls() {
    const int w = width();
    const int h = height();
    const int m = kProgressFormMargin;
    Steps->setGeometry(m, m, w - 2 * m, std::max(h - m - kProgressFormBelowSteps, 0));
    CompleteCounts->setGeometry(m, h - 84, 180, 17);
    CompletePercents->setGeometry(w - m - 180, h - 84, 180, 17);
    ProgressBar->setGeometry(m, h - 64, w - 2 * m, 18);
    Stop->setGeometry((w - 110) / 2, h - 37, 110, 27);
}

void TProgressForm::NextStep(int32_t max) {
    if (Steps->Items().Count() > 0)
        Steps->NextStep(std::string(), max);
    else
        Progress->Start(std::string(), max);
}

void TProgressForm::StepIt() {
    if (Steps->Items().Count() > 0)
        Steps->StepIt();
    else
        Progress->StepIt();
    const int32_t position = Progress->Position();
    const int32_t max = Progress->Max();
    // A task without units shows "0 / 0" and 0 % rather than dividing by zero.
    const int32_t shown = max > 0 ? position : 0;
    CompleteCounts->setText(QString::fromStdString(IntToStr(shown) + " / " + IntToStr(max)));
    const int64_t percents = max > 0 ? int64_t(position) * 100 / max : 0;
    CompletePercents->setText(QString::fromStdString(IntToStr(percents) + " %"));
}

void TProgressForm::Close() {
    if (disabledWindows_) disabledWindows_->Enable();
    hide();
    deleteLater();
}

void TProgressForm::StopClick() {
    if (stopped_) return;
    if (AskYesNo("Остановить процесс. Вы уверены?")) stopped_ = true;
}

void TProgressForm::reject() {
    if (Stop->isEnabled()) Stop->click();
}

TProgressForm* ShowProgressForm(const std::string& caption, const std::vector<std::string>& steps) {
    auto disabled = std::make_unique<TDisabledTaskWindows>();
    // Freed again (its windows enabled) when anything below fails.
    std::unique_ptr<TProgressForm> form(TNonModalForm::Create<TProgressForm>(nullptr));
    // A window owned by a disabled one stays usable, as the owner's other windows do.
    form->setEnabled(true);
    form->HoldDisabledWindows(std::move(disabled));
    form->setWindowTitle(QString::fromStdString(caption));
    TStringList rows;
    for (const std::string& step : steps)
        if (!Trim(step).empty()) rows.Add(step);
    form->Steps->SetItems(rows);
    form->Steps->setVisible(rows.Count() > 0);
    form->setFixedSize(form->width(), form->height() + form->Steps->RowsHeight() - form->Steps->height());
    form->PlaceControls();
    PlaceFormByPosition(form.get(), poScreenCenter);
    form->Show();
    return form.release();
}

} // namespace korvo

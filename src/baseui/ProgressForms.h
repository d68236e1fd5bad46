// The ready progress window: an optional step list, the counters "n / max"
// and "p %", a bar and the button "Остановить" (Escape presses it too), which
// asks before it sets Stopped; the work polls Stopped. ShowProgressForm
// disables the program's other windows while the form is shown; they are
// enabled again when the form is closed or destroyed, and when making it
// fails. Main thread only.
#pragma once

#include <QLabel>
#include <QPointer>
#include <QProgressBar>
#include <QPushButton>
#include <QWidget>

#include <memory>
#include <string>
#include <vector>

#include "baseui/FormUtils.h"
#include "baseui/Progresses.h"

namespace korvo {

// Disables the visible, enabled top-level windows of the program (except
// one) and enables them again when it goes or on Enable.
class TDisabledTaskWindows {
public:
    explicit TDisabledTaskWindows(const QWidget* except = nullptr);
    ~TDisabledTaskWindows() { Enable(); }
    TDisabledTaskWindows(const TDisabledTaskWindows&) = delete;
    TDisabledTaskWindows& operator=(const TDisabledTaskWindows&) = delete;

    // Enables the windows it disabled that still exist; then it holds none.
    void Enable();
    size_t Count() const noexcept { return windows_.size(); }

private:
    std::vector<QPointer<QWidget>> windows_;
};

class TProgressForm : public TNonModalForm {
    Q_OBJECT
public:
    TProgressForm(QObject* owner, QWidget* parentWnd);
    ~TProgressForm() override;

    TStepByStep* Steps;
    QLabel* CompleteCounts;
    QLabel* CompletePercents;
    QProgressBar* ProgressBar;
    QPushButton* Stop;
    TProgress* Progress;

    bool Stopped() const noexcept { return stopped_; }

    // The next step (with steps) or a new start of the bar, over max units.
    void NextStep(int32_t max);
    // One unit done; the counters show the position of the maximum and the
    // percentage (0 % for a maximum of 0).
    void StepIt();
    // Enables the disabled windows and frees the form.
    void Close();

    // Asks "Остановить процесс. Вы уверены?" unless already stopped; Yes sets Stopped.
    void StopClick();
    // Escape and the window's close request press the stop button.
    void reject() override;

    // The windows to enable again when the form goes.
    void HoldDisabledWindows(std::unique_ptr<TDisabledTaskWindows> windows);
    // The step list from the top margin down to the controls kept at the bottom.
    void PlaceControls();

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    bool stopped_ = false;
    std::unique_ptr<TDisabledTaskWindows> disabledWindows_;
};

// Disables the other windows, makes a TProgressForm owned by the application
// captioned caption, gives it the steps that are not blank (the list sized to
// its rows; without steps the list's place goes) and shows it.
TProgressForm* ShowProgressForm(const std::string& caption, const std::vector<std::string>& steps);

} // namespace korvo

// Driving a window that the test's next call runs in a loop of its own (a
// dialog's exec, a menu's, a drop-down's): a step looks for its window every
// few milliseconds, runs the drive on it once it is up in a loop that began
// after the step was set up, then waits until it has closed. (A window may be
// shown and serve events before its loop runs, as a dialog that asks the
// server while it opens: closed then, it would leave its loop running.) Each wait has a deadline; when one
// passes, the step fails naming itself and the line that set it up, and from then on closes every modal
// window and popup of its test, so no test blocks. A step whose window never
// came fails when its test ends.
#pragma once

#include <gtest/gtest.h>

#include <cxxabi.h>

#include <QApplication>
#include <QDialog>
#include <QMessageBox>
#include <QPointer>
#include <QTest>
#include <QThread>
#include <QTimer>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <functional>
#include <memory>
#include <string>
#include <typeinfo>
#include <utility>
#include <vector>

namespace korvo::test {

// How long a step waits for its window, and for the window to close after the drive.
inline constexpr std::chrono::seconds ModalStepDeadline{60};

// The class name of T as the source spells it.
template <class T> std::string TypeNameOf() {
    int status = 0;
    const std::unique_ptr<char, decltype(&std::free)> name(
        abi::__cxa_demangle(typeid(T).name(), nullptr, nullptr, &status), &std::free);
    return status == 0 && name ? std::string(name.get()) : std::string(typeid(T).name());
}

// The modal window running now when it is of class Form and shown; else null.
template <class Form> Form* ActiveModal() {
    auto* form = dynamic_cast<Form*>(QApplication::activeModalWidget());
    return form && form->isVisible() ? form : nullptr;
}

// What the user sees on top: the popup or modal window with its class, title and message.
inline std::string DescribeActiveWindow() {
    QWidget* window = QApplication::activePopupWidget();
    if (!window) window = QApplication::activeModalWidget();
    if (!window) return "no modal window or popup is open";
    std::string text = window->metaObject()->className();
    text += " \"" + window->windowTitle().toStdString() + "\"";
    if (const auto* box = qobject_cast<const QMessageBox*>(window)) text += ": " + box->text().toStdString();
    return text;
}

// Closes the popup or modal window on top: a dialog is rejected, another window closed.
inline void CloseActiveWindow() {
    if (QWidget* popup = QApplication::activePopupWidget()) {
        popup->close();
    } else if (QWidget* modal = QApplication::activeModalWidget()) {
        if (auto* dialog = qobject_cast<QDialog*>(modal))
            dialog->reject();
        else
            modal->close();
    }
}

namespace modal_step {

class TStep;

// The steps set up and not yet ended with their test.
inline std::vector<TStep*>& LiveSteps() {
    static std::vector<TStep*> steps;
    return steps;
}

void EndStepsOfTest();

// Ends the steps with each test (see EndStepsOfTest).
class TStepListener final : public ::testing::EmptyTestEventListener {
public:
    void OnTestEnd(const ::testing::TestInfo&) override { EndStepsOfTest(); }
};

inline void EnsureStepListener() {
    static const bool installed = [] {
        ::testing::UnitTest::GetInstance()->listeners().Append(new TStepListener);
        return true;
    }();
    (void)installed;
}

class TStep final : public QObject {
public:
    using TFind = std::function<QWidget*()>;
    using TDrive = std::function<void(QWidget&)>;

    TStep(std::string name, const char* file, int line, TFind find, TDrive drive,
          std::chrono::milliseconds wait)
        : QObject(qApp), name_(std::move(name)), file_(file), line_(line), find_(std::move(find)),
          drive_(std::move(drive)), outerLoops_(QThread::currentThread()->loopLevel()), wait_(wait),
          deadline_(std::chrono::steady_clock::now() + wait) {
        LiveSteps().push_back(this);
        QObject::connect(&timer_, &QTimer::timeout, this, [this] { Tick(); });
        timer_.start(5);
    }
    ~TStep() override {
        auto& steps = LiveSteps();
        steps.erase(std::remove(steps.begin(), steps.end(), this), steps.end());
    }
    TStep(const TStep&) = delete;
    TStep& operator=(const TStep&) = delete;

    bool Waiting() const noexcept { return state_ == TState::Waiting; }
    // Ends the step without a failure, also one still waiting.
    void Cancel() {
        timer_.stop();
        state_ = TState::Done;
    }
    // The test ends: a step still waiting for its window fails.
    void EndOfTest() {
        if (Waiting()) Fail("the test ended before its window opened");
        Cancel();
    }

private:
    enum class TState { Waiting, Driving, Closing, Clearing, Done };

    void Tick() {
        const auto now = std::chrono::steady_clock::now();
        switch (state_) {
        case TState::Waiting:
            if (QWidget* window = QThread::currentThread()->loopLevel() > outerLoops_ ? find_() : nullptr) {
                Drive(*window);
            } else if (now > deadline_) {
                Fail("its window did not open within " + WaitText());
                CloseActiveWindow();
            }
            break;
        case TState::Closing:
            if (!window_ || !window_->isVisible()) {
                Cancel();
            } else if (now > deadline_) {
                Fail("its window stayed open " + WaitText() + " after the drive");
                CloseActiveWindow();
            }
            break;
        case TState::Clearing:
            CloseActiveWindow();
            break;
        case TState::Driving:
        case TState::Done:
            break;
        }
    }

    void Drive(QWidget& window) {
        // The drive may run loops of its own: no tick meanwhile.
        timer_.stop();
        state_ = TState::Driving;
        window_ = &window;
        drive_(window);
        state_ = TState::Closing;
        deadline_ = std::chrono::steady_clock::now() + wait_;
        timer_.start(5);
    }

    std::string WaitText() const {
        const auto ms = wait_.count();
        return ms % 1000 == 0 ? std::to_string(ms / 1000) + " s" : std::to_string(ms) + " ms";
    }

    // From now on every modal window and popup of the test is closed.
    void Fail(const std::string& what) {
        ADD_FAILURE_AT(file_, line_) << "step \"" << name_ << "\": " << what
                                     << "; on top: " << DescribeActiveWindow();
        state_ = TState::Clearing;
    }

    const std::string name_;
    const char* const file_;
    const int line_;
    const TFind find_;
    const TDrive drive_;
    // The loops running when the step was set up.
    const int outerLoops_;
    const std::chrono::milliseconds wait_;
    std::chrono::steady_clock::time_point deadline_;
    TState state_ = TState::Waiting;
    QPointer<QWidget> window_;
    QTimer timer_;
};

inline void EndStepsOfTest() {
    // A step's failure may not change the list while it is walked.
    const std::vector<TStep*> steps = LiveSteps();
    for (TStep* step : steps)
        step->EndOfTest();
    for (TStep* step : steps)
        delete step;
}

} // namespace modal_step

// A step set up by WhenWindow; Cancel ends it without a failure (for a window
// that must not open).
class TModalStep {
public:
    explicit TModalStep(modal_step::TStep* step) : step_(step) {}
    bool Waiting() const { return step_ && step_->Waiting(); }
    void Cancel() const {
        if (step_) step_->Cancel();
    }

private:
    QPointer<modal_step::TStep> step_;
};

// The step named step: find gives its window once it is up and ready for the
// drive (null until then); drive runs on it once, and the window must close after it.
template <class Window>
TModalStep WhenWindow(std::string step, std::function<Window*()> find, std::function<void(Window&)> drive,
                      const char* file = __builtin_FILE(), int line = __builtin_LINE(),
                      std::chrono::milliseconds wait = ModalStepDeadline) {
    modal_step::EnsureStepListener();
    return TModalStep(new modal_step::TStep(
        std::move(step), file, line, [find = std::move(find)]() -> QWidget* { return find(); },
        [drive = std::move(drive)](QWidget& window) { drive(static_cast<Window&>(window)); }, wait));
}

// Drives the modal dialog of class Form once it runs and is the active window;
// the step is named step, by default after the class.
template <class Form>
TModalStep WhenFormModal(std::function<void(Form&)> drive, std::string step = {},
                         const char* file = __builtin_FILE(), int line = __builtin_LINE()) {
    if (step.empty()) step = "modal " + TypeNameOf<Form>();
    return WhenWindow<Form>(
        std::move(step),
        [] {
            Form* form = ActiveModal<Form>();
            return form && form->isActiveWindow() ? form : nullptr;
        },
        std::move(drive), file, line);
}

// Drives the modal dialog of class Form that shows again once armed is set
// (by the drive of its first showing): it runs, is visible and active.
template <class Form>
TModalStep WhenFormModalAgain(std::string step, const bool& armed, std::function<void(Form&)> drive,
                              const char* file = __builtin_FILE(), int line = __builtin_LINE()) {
    return WhenWindow<Form>(
        std::move(step),
        [&armed]() -> Form* {
            Form* const form = armed ? ActiveModal<Form>() : nullptr;
            return form && form->isVisible() && form->isActiveWindow() ? form : nullptr;
        },
        std::move(drive), file, line);
}

} // namespace korvo::test
